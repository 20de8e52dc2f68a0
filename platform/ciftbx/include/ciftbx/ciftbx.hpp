// ciftbx: the CIF toolbox calls of the suite, on one shared toolbox (see toolbox.hpp for what each does).
// The readers and writers of the programs call these on their GUI thread, one CIF at a time, as:
//   CIFTBX_INIT(); setters; INIT_(...); DICT_(...); OCIF_(...) and/or PFILE_(...); block and item calls;
//   CLOSE_() after writing; testing LSTOP_() where a fatal error must abandon the work.
#pragma once

#include "ciftbx/numb.hpp"
#include "ciftbx/syntax.hpp"
#include "ciftbx/toolbox.hpp"

#include <string>
#include <string_view>

namespace ciftbx {

// The toolbox that the calls below use.
Toolbox& toolbox();

void CIFTBX_INIT();
bool INIT_(int input_unit, int output_unit, int scratch_unit, int message_unit);
bool DICT_(std::string_view file, std::string_view options);
bool OCIF_(std::string_view file);
bool OCIF_text(std::string_view file, std::string_view content);
bool PFILE_(std::string_view file);
bool DATA_(std::string_view name);
std::string BLOC_();
bool CHAR_(std::string_view name, std::string& value);
bool NUMB_(std::string_view name, float& value, float& su);
bool NUMD_(std::string_view name, double& value, double& su);
bool TEST_(std::string_view name);
std::string TYPE_();
bool FIND_(std::string_view name, std::string_view kind, std::string& text);
bool LOOP_();
bool TEXT_();
int LIST_();
bool PDATA_(std::string_view name);
bool PCHAR_(std::string_view name, std::string_view value);
bool PNUMB_(std::string_view name, float value, float su);
bool PNUMD_(std::string_view name, double value, double su);
bool PTEXT_(std::string_view name, std::string_view line);
bool PLOOP_(std::string_view name);
bool PCMNT_(std::string_view text);
bool CLOSE_();
void PURGE_();
bool LSTOP_();
std::string ERRMESS_();
std::string ERRBLOC_();
int ERRREC_();
std::string TBXVER_();
void SET_LINE_(int length);
void SET_PPOSVAL_(int column);
void SET_PPOSDEC_(int column);
void SET_LIST_(int loop);
void SET_PLZERO_(bool on);
void SET_TABL_(bool on);
void SET_NBLANK_(bool on);
void SET_NBLANKO_(bool on);
void SET_LOOP_(bool on);
void SET_TYPE_(std::string_view type);

// A line on the toolbox's output as it is, in order with the calls above (a global block copied from a
// file, a header the caller composes).
bool write_cif_line(std::string_view line);

}  // namespace ciftbx
