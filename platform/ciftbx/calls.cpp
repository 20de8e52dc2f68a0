// The toolbox calls on the one shared toolbox.
#include "ciftbx/ciftbx.hpp"

namespace ciftbx {

// Offers the toolbox as plain functions: each call below passes its arguments on unchanged to a
// method of one Toolbox object and hands back whatever that method returns. The object comes from
// toolbox(), so everything set or opened through one call is there for the next, from any part of
// the program. The functions keep no state and make no checks of their own; results, failures and
// the order in which calls make sense are decided by the Toolbox methods.
Toolbox& toolbox() {
  // Built on the first call and kept until the program ends; the language lets only one thread
  // construct it. The reference returned must not be copied into a separate Toolbox, or later
  // settings would go to a different object.
  static Toolbox shared;
  return shared;
}

void CIFTBX_INIT() { toolbox().CIFTBX_INIT(); }
bool INIT_(int input_unit, int output_unit, int scratch_unit, int message_unit) {
  return toolbox().INIT_(input_unit, output_unit, scratch_unit, message_unit);
}
bool DICT_(std::string_view file, std::string_view options) { return toolbox().DICT_(file, options); }
bool OCIF_(std::string_view file) { return toolbox().OCIF_(file); }
bool OCIF_text(std::string_view file, std::string_view content) { return toolbox().OCIF_text(file, content); }
bool PFILE_(std::string_view file) { return toolbox().PFILE_(file); }
bool DATA_(std::string_view name) { return toolbox().DATA_(name); }
std::string BLOC_() { return toolbox().BLOC_(); }
// The answer has two parts: the bool is returned, while the text goes out through value, the
// caller's own string passed on by reference.
bool CHAR_(std::string_view name, std::string& value) { return toolbox().CHAR_(name, value); }
bool NUMB_(std::string_view name, float& value, float& su) { return toolbox().NUMB_(name, value, su); }
bool NUMD_(std::string_view name, double& value, double& su) { return toolbox().NUMD_(name, value, su); }
bool TEST_(std::string_view name) { return toolbox().TEST_(name); }
std::string TYPE_() { return toolbox().TYPE_(); }
bool FIND_(std::string_view name, std::string_view kind, std::string& text) {
  return toolbox().FIND_(name, kind, text);
}
bool LOOP_() { return toolbox().LOOP_(); }
bool TEXT_() { return toolbox().TEXT_(); }
int LIST_() { return toolbox().LIST_(); }
bool PDATA_(std::string_view name) { return toolbox().PDATA_(name); }
bool PCHAR_(std::string_view name, std::string_view value) { return toolbox().PCHAR_(name, value); }
bool PNUMB_(std::string_view name, float value, float su) { return toolbox().PNUMB_(name, value, su); }
bool PNUMD_(std::string_view name, double value, double su) { return toolbox().PNUMD_(name, value, su); }
bool PTEXT_(std::string_view name, std::string_view line) { return toolbox().PTEXT_(name, line); }
bool PLOOP_(std::string_view name) { return toolbox().PLOOP_(name); }
bool PCMNT_(std::string_view text) { return toolbox().PCMNT_(text); }
bool CLOSE_() { return toolbox().CLOSE_(); }
void PURGE_() { toolbox().PURGE_(); }
bool LSTOP_() { return toolbox().LSTOP_(); }
std::string ERRMESS_() { return toolbox().ERRMESS_(); }
std::string ERRBLOC_() { return toolbox().ERRBLOC_(); }
int ERRREC_() { return toolbox().ERRREC_(); }
std::string TBXVER_() { return toolbox().TBXVER_(); }
void SET_LINE_(int length) { toolbox().SET_LINE_(length); }
void SET_PPOSVAL_(int column) { toolbox().SET_PPOSVAL_(column); }
void SET_PPOSDEC_(int column) { toolbox().SET_PPOSDEC_(column); }
void SET_LIST_(int loop) { toolbox().SET_LIST_(loop); }
void SET_PLZERO_(bool on) { toolbox().SET_PLZERO_(on); }
void SET_TABL_(bool on) { toolbox().SET_TABL_(on); }
void SET_NBLANK_(bool on) { toolbox().SET_NBLANK_(on); }
void SET_NBLANKO_(bool on) { toolbox().SET_NBLANKO_(on); }
void SET_LOOP_(bool on) { toolbox().SET_LOOP_(on); }
void SET_TYPE_(std::string_view type) { toolbox().SET_TYPE_(type); }
// The one forwarding call whose name differs from its method: it reaches write_line.
bool write_cif_line(std::string_view line) { return toolbox().write_line(line); }

}  // namespace ciftbx
