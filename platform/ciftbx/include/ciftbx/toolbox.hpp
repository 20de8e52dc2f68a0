// ciftbx toolbox: one CIF toolbox, its input CIF, its output CIF, its options and its error state, with
// the calls the suite makes (the free functions of ciftbx.hpp work on one shared instance of it).
//
// Reading: OCIF_ reads the whole CIF with gemmi's parser; DATA_ makes a block current; CHAR_, NUMB_ and
// NUMD_ read an item of it. A looped item is read packet by packet: reading an item already read in the
// current packet moves to the next packet, and after the last packet the next read starts again at the
// first; LOOP_ tells whether packets remain after the one just read. A text field is read a line per call:
// while TEXT_ is true the next CHAR_ of the same item gives the next line. A false read result means the
// item is absent (or, for numbers, not a number): the output arguments are then left as they were.
//
// Writing: PFILE_ opens the output, which is written beside its target and renamed into place by CLOSE_
// (PURGE_ or CIFTBX_INIT without CLOSE_ leave the target as it was). A data name that begins with a blank,
// or is blank, writes one value into the loop that PLOOP_ started. A value written with the same text and
// s.u. as one just read from the input CIF is written as the input wrote it ("0.0500(10)" stays so).
//
// Errors: a fatal error (a syntax error in the input CIF, a failed write) sets LSTOP_, with ERRMESS_,
// ERRBLOC_ and ERRREC_ telling what, where and on which line; CIFTBX_INIT and the next OCIF_ clear it. Warnings (the
// dictionary's findings, mended output) go to the message sink when INIT_ was given a message unit, and are always kept
// in messages().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ciftbx {

struct Options {
  int line_length = 80;            // SET_LINE_
  int value_column = 0;            // SET_PPOSVAL_: 1-based column of item values; 0 one blank after the name
  int decimal_column = 0;          // SET_PPOSDEC_: 1-based column of the decimal point of numbers; 0 unused
  bool leading_zero = false;       // SET_PLZERO_: "0.5" rather than ".5"
  bool tabs = true;                // SET_TABL_: loop names indented and loop values in aligned columns
  bool blank_is_null = false;      // SET_NBLANK_: a quoted blank read is a null value
  bool blank_as_null_out = false;  // SET_NBLANKO_: a blank value is written as "." rather than ''
  int su_limit = 19;               // an s.u. up to 19 in its first two digits keeps two digits
};

using MessageSink = std::function<void(std::string_view)>;

class Toolbox {
 public:
  Toolbox();
  ~Toolbox();
  Toolbox(const Toolbox&) = delete;
  Toolbox& operator=(const Toolbox&) = delete;

  // A fresh toolbox: no input, no output (an unclosed one is dropped), no dictionary, default options,
  // no error.
  void CIFTBX_INIT();
  // The caller's file units; only the message unit matters here: 0 keeps the warnings to messages().
  // False when the input, output and scratch units are not three different positive numbers.
  bool INIT_(int input_unit, int output_unit, int scratch_unit, int message_unit);
  // options "valid": loads the DDL1 dictionary that then checks what is read and written; true when
  // loaded. "reset" (with a blank file) drops the dictionary.
  bool DICT_(std::string_view file, std::string_view options);

  bool OCIF_(std::string_view file);
  // OCIF_ on the text of CIF `file` as the caller has it (a reader that takes part of a file itself
  // hands the toolbox the rest, its lines where they stood so that errors name the file's lines).
  bool OCIF_text(std::string_view file, std::string_view content);
  bool PFILE_(std::string_view file);

  // A blank name makes the next block in file order current (false after the last); a name makes that
  // block current, without regard to case. A false result leaves no block current.
  bool DATA_(std::string_view name);
  std::string BLOC_() const;

  bool CHAR_(std::string_view name, std::string& value);
  bool NUMB_(std::string_view name, float& value, float& su);
  bool NUMD_(std::string_view name, double& value, double& su);
  // Presence in the current block, without reading; sets TYPE_ and LIST_.
  bool TEST_(std::string_view name);
  // "numb", "char", "text" or "null": the item last tested, found or read, or what SET_TYPE_ set.
  std::string TYPE_() const;
  // kind "valu" (or blank): the value as written (a text field's first line); "name": the data name as
  // written; "head": the block name; "loop": "loop_" for a looped item. Sets TYPE_ and LIST_.
  bool FIND_(std::string_view name, std::string_view kind, std::string& text);
  bool LOOP_() const;
  bool TEXT_() const;
  // The number of the loop (in the block) that holds the item last tested or read; 0 when not looped.
  int LIST_() const;

  bool PDATA_(std::string_view name);
  bool PCHAR_(std::string_view name, std::string_view value);
  bool PNUMB_(std::string_view name, float value, float su);
  bool PNUMD_(std::string_view name, double value, double su);
  bool PTEXT_(std::string_view name, std::string_view line);
  bool PLOOP_(std::string_view name);
  bool PCMNT_(std::string_view text);
  // A line written to the output as it is, in order with the calls above.
  bool write_line(std::string_view line);
  bool CLOSE_();
  // Releases the input and drops an unclosed output.
  void PURGE_();

  bool LSTOP_() const;
  std::string ERRMESS_() const;
  std::string ERRBLOC_() const;
  int ERRREC_() const;
  std::string TBXVER_() const;

  void SET_LINE_(int length);
  void SET_PPOSVAL_(int column);
  void SET_PPOSDEC_(int column);
  void SET_LIST_(int loop);
  void SET_PLZERO_(bool on);
  void SET_TABL_(bool on);
  void SET_NBLANK_(bool on);
  void SET_NBLANKO_(bool on);
  // False: the next read of a looped item starts again at the first packet.
  void SET_LOOP_(bool on);
  void SET_TYPE_(std::string_view type);

  const Options& options() const;
  void set_message_sink(MessageSink sink);
  const std::vector<std::string>& messages() const;
  bool dictionary_loaded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ciftbx
