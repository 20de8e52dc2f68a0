// The request-list assembly of the publication CIFs.
#include "orvex/cif/build_assembly.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "ciftbx/ciftbx.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/formula.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex::cif_build {

namespace {

using namespace ciftbx;
namespace fs = std::filesystem;

// Builds a publication CIF by walking a request list and copying each requested item from the data
// blocks of temp.cif into an output CIF through the CIF toolbox. UPDATE_CIF opens both CIFs,
// writes the heading, hands the list line by line to request_line and closes the output. The
// Assembly carries the list stream, the block names, the log and the missing items between the
// steps. The toolbox holds one selected block at a time, so a step that moves to a later block
// must return to the first before the next request. A step answers next, abandon or fail, which
// decides whether the clean-up is still to be done.
constexpr std::size_t max_blocks = 20;
// Further items of a longer group are read up to its "_endloop" but not kept.
constexpr std::size_t max_group_items = 40;
constexpr int value_column = 36;
// CIF 1.1 allows lines of 2048 characters: values are never folded at 80.
constexpr int output_line_length = 2048;

// Rows are {new name, old name}. Old names must stay in lower case, because the lower-cased
// request is compared with them directly, while new names keep the case in which they are written.
// Row numbers are 1-based and index the alias flags, so inserting or moving a row shifts the flags
// and the symmetry rows 26-30 with them. Rows 19 and 20 give two old names the same new one.
const std::array<AliasRow, 30> alias_table{{
    {"_atom_site_adp_type", "_atom_site_thermal_displace_type"},
    {"_diffrn_detector", "_diffrn_radiation_detector"},
    {"_diffrn_detector_dtime", "_diffrn_radiation_detector_dtime"},
    {"_diffrn_refln_intensity_u", "_diffrn_refln_intensity_sigma"},
    {"_diffrn_reflns_av_unetI/netI", "_diffrn_reflns_av_sigmai/neti"},
    {"_diffrn_reflns_class_av_uI/I", "_diffrn_reflns_class_av_sgi/i"},
    {"_diffrn_source", "_diffrn_radiation_source"},
    {"_diffrn_standards_scale_u", "_diffrn_standards_scale_sigma"},
    {"_refine_ls_goodness_of_fit_gt", "_refine_ls_goodness_of_fit_obs"},
    {"_refine_ls_R_factor_gt", "_refine_ls_r_factor_obs"},
    {"_refine_ls_restrained_S_gt", "_refine_ls_restrained_s_obs"},
    {"_refine_ls_shift/su_max", "_refine_ls_shift/esd_max"},
    {"_refine_ls_shift/su_mean", "_refine_ls_shift/esd_mean"},
    {"_refine_ls_wR_factor_gt", "_refine_ls_wr_factor_obs"},
    {"_refine_include_status", "_refine_observed_status"},
    {"_reflns_number_gt", "_reflns_number_observed"},
    {"_reflns_threshold_expression", "_reflns_observed_criterion"},
    {"_reflns_shell_meanI_over_uI_all", "_reflns_shell_meani_over_sigi_all"},
    {"_reflns_shell_meanI_over_uI_gt", "_reflns_shell_meani_over_sigi_gt"},
    {"_reflns_shell_meanI_over_uI_gt", "_reflns_shell_meani_over_sigi_obs"},
    {"_reflns_shell_number_measured_gt", "_reflns_shell_number_measured_obs"},
    {"_reflns_shell_number_unique_gt", "_reflns_shell_number_unique_obs"},
    {"_reflns_shell_percent_possible_gt", "_reflns_shell_percent_possible_obs"},
    {"_reflns_shell_Rmerge_F_gt", "_reflns_shell_rmerge_f_obs"},
    {"_reflns_shell_Rmerge_I_gt", "_reflns_shell_rmerge_i_obs"},
    {"_space_group_crystal_system", "_symmetry_cell_setting"},
    {"_space_group_IT_number", "_symmetry_int_tables_number"},
    {"_space_group_name_Hall", "_symmetry_space_group_name_hall"},
    {"_space_group_name_H-M_alt", "_symmetry_space_group_name_h-m"},
    {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"},
}};

// The old names of rows 26-30 as they are written while the new names are not chosen.
constexpr std::array<std::string_view, 5> old_symmetry_forms{
    "_symmetry_cell_setting", "_symmetry_Int_Tables_number", "_symmetry_space_group_name_Hall",
    "_symmetry_space_group_name_H-M", "_symmetry_equiv_pos_as_xyz"};

// The result must fit 32 characters with its end mark; the two formats used here need 10 and 8.
std::string now_text(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

// Fields of a request line: blanks and commas separate them.
std::vector<std::string> request_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ' ' || c == ',' || c == '\t') {
      // Runs of separators give no empty fields: "_cell_length_a, numb" becomes two fields. The
      // clear is needed after the move, since a moved-from string has unspecified contents.
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // The last field has no separator behind it and is stored here.
  if (!field.empty()) fields.push_back(std::move(field));
  return fields;
}

// A missing or unknown type becomes "null". For such an item keyboard_input reports the name and
// asks nothing, as it cannot tell what kind of value to read.
std::string type_of(const std::vector<std::string>& fields) {
  if (fields.size() < 2) return "null";
  const std::string t = xtalmath::lower(fields[1]);
  return t == "numb" || t == "char" || t == "text" ? t : "null";
}

void window(std::string_view line) { write_to_job_window(line); }

// Holds the caller's state and prompt by reference, so changes to the alias flags and the keyboard
// option reach the caller's state and both objects must outlive the assembly. The members are
// filled by position in UPDATE_CIF, so their order matters.
struct Assembly {
  CifBuilderState& state;
  const LinePrompt& prompt;
  std::ifstream requests;
  std::string log;  // archive.log, written when the assembly completes
  std::vector<std::string> blocks;
  // Must name the block the toolbox has selected; go through select to keep the two in step.
  std::size_t current = 0;  // index into blocks
  // Counted both in UPDATE_CIF and in loop_group, which read the same stream, so that an error
  // message gives the true line of the request list.
  int line_number = 0;
  std::vector<std::string> missing;

  void log_line(const std::string& line) {
    if (state.log != 0) log += line + '\n';
  }
  // The index moves before the toolbox is asked, so it has changed even when the selection fails.
  bool select(std::size_t block) {
    current = block;
    return DATA_(blocks[block]);
  }
  bool select_primary() { return current == 0 || select(0); }

  // The item in the current block, when its value is a real one.
  bool found_here(const std::string& lower_name, std::string& type) {
    std::string text;
    // Type and list number are cleared first so that those of the item before cannot be taken for
    // this one's. When FIND_ fails the type stays "null" and the item counts as absent. The list
    // number left here is what copy_from_blocks tests for a looped item.
    SET_TYPE_("null");
    SET_LIST_(0);
    if (FIND_(lower_name, "valu", text)) TEST_(lower_name);
    type = TYPE_();
    return type == "numb" || type == "char" || type == "text";
  }

  // Writes the item under the name IS_ALIASED gives and marks its row as done. A request for
  // "_diffrn_radiation_source" is written as "_diffrn_source" and sets flag 7, so a later request
  // under either name is skipped by request_line.
  bool copy_value(const std::string& name, const std::string& type) {
    std::string output;
    int row = 0;
    if (IS_ALIASED(name, output, state.alias_flags, row)) state.alias_flags[static_cast<std::size_t>(row)] = 1;
    SET_PPOSVAL_(value_column);
    if (type == "numb") {
      double value = 0, su = 0;
      NUMD_(name, value, su);
      PNUMD_(output, value, su);
    } else {
      std::string text;
      // A text field comes one line per CHAR_ call, and TEXT_ says whether more lines follow; a
      // value of one line takes a single pass.
      do {
        CHAR_(name, text);
        if (type == "char")
          PCHAR_(output, text);
        else
          PTEXT_(output, text);
      } while (TEXT_());
    }
    return !LSTOP_();
  }

  // A loop group of the request list, from "_loop" to "_endloop".
  bool loop_group() {
    SET_TABL_(false);
    SET_LIST_(0);
    SET_LOOP_(false);
    // Selected without looking at the current index, so the group starts from the first block
    // however the request before it ended.
    DATA_(blocks[0]);
    current = 0;
    if (LSTOP_()) return false;
    struct Item {
      std::string name, type;
    };
    std::vector<Item> group;
    bool closed = false;
    // Takes the group's lines from the stream UPDATE_CIF is reading, which then goes on after
    // "_endloop". Comment lines inside a group are dropped here, whereas request_line copies them
    // to the output.
    for (std::string line; std::getline(requests, line);) {
      ++line_number;
      const std::string_view s = xtalmath::trim_white(line);
      if (s.empty() || s[0] == '#' || s[0] == '$') continue;
      const auto fields = request_fields(s);
      // A second "_loop" before the end of the first means that the first was never closed, and
      // the assembly is abandoned rather than guessing where the group ends.
      if (fields[0] == "_loop") {
        window("Fatal error in request file:%nlMissing \"_endloop\" statement");
        return false;
      }
      if (fields[0] == "_endloop") {
        closed = true;
        break;
      }
      if (group.size() < max_group_items) group.push_back({fields[0], type_of(fields)});
    }
    if (!closed) {
      window("Fatal error in request file:%nlMissing \"_endloop\" statement");
      return false;
    }
    std::vector<Item> found;
    // The first block holding at least one of the group's items supplies the whole loop, so
    // columns of different blocks are never mixed. If block 1 has none of three items and block 2
    // has two, the loop gets those two columns from block 2. The search option is not consulted
    // here.
    for (std::size_t b = 0; b < blocks.size() && found.empty(); ++b) {
      if (b > 0 && !select(b)) return false;
      for (const Item& item : group) {
        std::string text;
        SET_TYPE_("null");
        // Unlike found_here, this asks for no particular kind of value and makes no type test: the
        // name being found is enough for the column to be taken.
        if (FIND_(xtalmath::lower(item.name), " ", text)) {
          found.push_back(item);
          log_line(" Looped item   " + xtalmath::padded(item.name, 36) + " obtained from CIF " +
                   xtalmath::padded(blocks[current], 12));
        }
        if (LSTOP_()) return false;
      }
    }
    // A group found nowhere is no error: the user is told, the first block and the table setting
    // are restored, and the list goes on. Its items do not enter the missing list.
    if (found.empty()) {
      window(" ");
      window(" Requested looped item(s) not found - item #1 = " + (group.empty() ? std::string() : group[0].name));
      select(0);
      SET_TABL_(true);
      return true;
    }
    SET_TABL_(true);
    // The heads go out before the first value, in the order of `found`. The rows below walk the
    // same vector, because a CIF loop ties a value to its name by position alone.
    for (const Item& item : found) {
      std::string output;
      int row = 0;
      IS_ALIASED(item.name, output, state.alias_flags, row);
      PLOOP_(output);
    }
    SET_TABL_(false);
    SET_LOOP_(false);
    SET_NBLANKO_(true);
    bool more = true;
    // One pass writes one row, and LOOP_ tells whether another follows: three typed columns over
    // 20 rows make 20 passes and 60 values.
    while (more) {
      for (const Item& item : found) {
        if (item.type == "numb") {
          double value = 0, su = 0;
          NUMD_(item.name, value, su);
          PNUMD_(" ", value, su);
        } else if (item.type == "char" || item.type == "text") {
          std::string text;
          do {
            CHAR_(item.name, text);
            // Must come before the value is put, as it turns a blank publication flag into "?".
            if (item.type == "char") CHECKSTRING(item.name, text);
            PCHAR_(" ", text);
          } while (TEXT_());
        }
        if (LSTOP_()) return true;
      }
      more = LOOP_();
    }
    PCMNT_(" ");
    // The result is kept until the toolbox settings are back, so they are restored even when the
    // first block cannot be selected again. The single items that follow rely on both.
    const bool ok = select(0);
    SET_LOOP_(false);
    SET_LIST_(0);
    SET_TABL_(true);
    return ok;
  }

  // A missing item: typed in, listed as missing, or the abandon answer (false).
  bool keyboard_input(const std::string& name, const std::string& type) {
    if (type == "null") {
      window(" Not found data item  " + name);
      return true;
    }
    window(" ");
    window(" Following data item is missing: " + name);
    // An empty prompt function is allowed and counts as no answer.
    const auto answer =
        prompt ? prompt(name, " Would you like to insert it now ? (Yes/No/Quit/Auto) [N]:> ") : std::nullopt;
    // The first character decides; Enter alone (or a closed question) is No.
    const std::string_view given = answer ? xtalmath::trim(*answer) : std::string_view();
    const char first = given.empty() ? 'n' : xtalmath::to_lower(given[0]);
    if (first == 'q') return false;
    // Auto lists this item and switches the keyboard option off in the shared state, so later
    // missing items are handled by item_not_found without a question.
    if (first == 'a') {
      missing.push_back(name);
      state.keyboard = 0;
      return true;
    }
    if (first != 'y') {
      missing.push_back(name);
      return true;
    }
    // A "y" can only have come from the prompt, so from here on it is known to be callable.
    SET_PPOSVAL_(value_column);
    if (type == "numb") {
      while (true) {
        const auto typed = prompt(name, " Input the value (and esd if needed) :>");
        if (!typed) {
          missing.push_back(name);
          break;
        }
        // "1.54 0.02" gives the value 1.54 with the s.u. 0.02; without a second number the s.u. is
        // 0. Input that does not start with a number brings the question again, and Cancel lists
        // the item as missing.
        std::istringstream in(*typed);
        double value = 0, su = 0;
        if (!(in >> value)) continue;
        if (!(in >> su)) su = 0;
        PNUMD_(name, value, su);
        break;
      }
    } else if (type == "char") {
      const auto typed = prompt(name, " Input the string :>");
      if (typed)
        PCHAR_(name, *typed);
      else
        missing.push_back(name);
    } else {
      window(" Input the text (blank line to exit)");
      // Stays false when the first line is blank or cancelled: no text field has then been begun,
      // and the item is listed as missing.
      bool any = false;
      while (true) {
        const auto typed = prompt(name, ":>");
        if (!typed || xtalmath::is_blank(*typed)) break;
        PTEXT_(name, *typed);
        any = true;
      }
      if (!any) missing.push_back(name);
    }
    window(" ");
    return !LSTOP_();
  }
};

// Copies a file of fixed CIF lines into the output without reading them as items. A file that
// cannot be opened adds nothing and raises no message. Lines starting with "$" are left out, as in
// the request list.
void INSERTDATA(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return;
  const std::string date = now_text("%Y-%m-%d");
  // The personal data form a block of their own, so "data_global" and its audit items are written
  // ahead of them. Any other file is copied without this head.
  if (xtalmath::lower(file.filename().string()).find("personal.dat") != std::string::npos) {
    for (const char* line :
         {"#------------------ SECTION 1. GLOBAL INFORMATION ---------------------------#", "", "data_global", "",
          "#------------------ AUDIT DETAILS -------------------------------------------#", ""})
      write_cif_line(line);
    write_cif_line("_audit_creation_date            " + date);
    write_cif_line("_audit_creation_method          'Orvex routine CIF_UPDATE'");
  }
  for (std::string line; std::getline(in, line);) {
    // Files with CR LF line ends would otherwise carry the CR into the output.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '$') continue;
    write_cif_line(line);
  }
}

}  // namespace

std::string output_cif_name(BuilderMode mode) {
  return mode == BuilderMode::archive ? "archive.cif" : mode == BuilderMode::journal ? "cifdoc.cif" : "cifdep.cif";
}
// Archive and deposition share one list; UPDATE_CIF falls back to request.dat when the file named
// here does not exist.
std::string request_list_name(BuilderMode mode) { return mode == BuilderMode::journal ? "cifdoc.dat" : "archive.dat"; }
// Archive mode has no such file, and write_heading does not call INSERTDATA in that mode.
std::string personal_file_name(BuilderMode mode) {
  return mode == BuilderMode::journal ? "personal.dat" : mode == BuilderMode::deposition ? "deposit.dat" : "";
}

const std::array<AliasRow, 30>& CIF_ALIAS_TABLE() { return alias_table; }

// The value of `row` on entry chooses between two lookups. Below 0, the name may be the old or the
// new one, `output` is left alone and `row` returns the 1-based row or 0. Otherwise only old names
// match, `output` receives the name to write (the given name when nothing matches) and `row`
// changes on a match alone. Callers must therefore set `row` before each call.
bool IS_ALIASED(std::string_view name, std::string& output, const std::array<int, 31>& flags, int& row) {
  const std::string lower = xtalmath::lower(xtalmath::trim(name));
  if (row < 0) {
    row = 0;
    for (std::size_t k = 0; k < alias_table.size(); ++k)
      if (lower == alias_table[k].old_name || lower == xtalmath::lower(alias_table[k].new_name)) {
        row = static_cast<int>(k) + 1;
        return true;
      }
    return false;
  }
  output = std::string(xtalmath::trim(name));
  for (std::size_t k = 0; k < alias_table.size(); ++k) {
    if (lower != alias_table[k].old_name) continue;
    row = static_cast<int>(k) + 1;
    // Index 25 is row 26, the first symmetry row. "_symmetry_cell_setting" is written as it stands
    // while flags[0] is 0 and as "_space_group_crystal_system" once it is set. The lower-case
    // table entry cannot serve for this, hence the separate list with the usual capitals.
    output = k >= 25 && flags[0] == 0 ? std::string(old_symmetry_forms[k - 25]) : std::string(alias_table[k].new_name);
    return true;
  }
  return false;
}

void CHECKSTRING(std::string_view name, std::string& value) {
  const std::string lower = xtalmath::lower(xtalmath::trim(name));
  for (const char* flag : {"_geom_angle_publ_flag", "_geom_bond_publ_flag", "_geom_contact_publ_flag",
                           "_geom_hbond_publ_flag", "_geom_torsion_publ_flag"})
    if (lower == flag && xtalmath::is_blank(value)) value = "?";
}

// Returns two blanks when no element could be read from the formula. The elements are judged by
// atomic number, and their amounts play no part.
std::string GETPUBLICATIONCATEGORY(std::string_view formula) {
  const FormulaReading reading = read_formula(formula);
  if (reading.n <= 0) return "  ";
  const std::vector<std::string>& symbols = reading.symbols;
  bool carbon = false, hydrogen = false, metal = false;
  for (const std::string& s : symbols) {
    std::string symbol = s, name;
    int z = 0;
    ElementProperties props{};
    PROP_LOOKUP(symbol, z, name, props);
    if (z == 6) carbon = true;
    if (z == 1) hydrogen = true;
    // The ranges are Li and Be, Na to Al, K to Ge, Rb to Sb, Cs to Po, and everything from Fr on.
    // B, Si, As and Te thus count as non-metals, Ge and Sb as metals.
    if (z == 3 || z == 4 || (z >= 11 && z <= 13) || (z >= 19 && z <= 32) || (z >= 37 && z <= 51) ||
        (z >= 55 && z <= 84) || z >= 87)
      metal = true;
  }
  // The test for carbon and hydrogen comes first, so a metal matters only when both are present:
  // C10H10Fe gives "FM", C6H6 "FO", and both NaCl and CCl4 "FI".
  if (!carbon || !hydrogen) return "FI";
  return metal ? "FM" : "FO";
}

namespace {

// How a step of the assembly ended: go on; stop and remove what was begun; or stop, everything already
// purged.
enum class Step { next, abandon, fail };

// Nothing written: the output purged, temp.cif and a half-written archive.log removed.
bool abandon_assembly(const CifBuilderState& state, const fs::path& temp) {
  // The error code keeps remove from throwing when a file cannot be deleted. The constant false
  // lets callers return this call directly.
  std::error_code ec;
  PURGE_();
  fs::remove(temp, ec);
  if (state.log != 0) fs::remove(FULLPATH("archive.log"), ec);
  window(" ");
  window(" No output file written");
  window(" ");
  return false;
}

// A dictionary that cannot be loaded is reported, and the assembly goes on without its checks.
void load_dictionary() {
  window(" ");
  window(" Loading the CIF dictionary " + PROJECT_STATE.cif_dictionary_name + ". Please wait.....");
  window(" ");
  if (!DICT_(FILEPATH(PROJECT_STATE.cif_dictionary_name), "valid")) {
    window(" ");
    window(" ");
    window("CIF dictionary " + PROJECT_STATE.cif_dictionary_name + " not found. No checks");
  }
}

// The output CIF opened, temp.cif read with the names of its blocks, the first block selected.
Step open_cifs(Assembly& a, const std::string& output, const fs::path& temp) {
  INIT_(21, 22, 23, 6);
  // Set before the dictionary and the input are read, so that what the toolbox reports about them
  // reaches the job window.
  toolbox().set_message_sink([](std::string_view m) { write_to_job_window(m); });
  if (a.state.dictionary != 0) load_dictionary();
  if (!PFILE_(FULLPATH(output))) {
    OVXINFOMESSAGE(" Unable to open output CIF");
    return Step::abandon;
  }
  if (!OCIF_(temp.string()) || LSTOP_()) {
    // The toolbox's reason, with the block and line of temp.cif it stopped at, is what the user can act on.
    std::string text = " Unable to open input CIF";
    // Separates a fatal stop inside the file, which has a line and a reason, from a file that
    // could not be opened.
    if (LSTOP_()) {
      text += "%nl" + temp.filename().string() + ", line " + std::to_string(ERRREC_());
      if (const std::string block(xtalmath::trim(ERRBLOC_())); !block.empty()) text += ", block " + block;
      text += ":%nl" + literal_text(ERRMESS_());
    }
    OVXINFOMESSAGE(text);
    return Step::abandon;
  }
  window(" Checking the syntax and contents of input CIF :");
  // A blank name steps to the next block. The loop ends at the end of the file as well as on a
  // fatal error, which is why LSTOP_ is asked after it.
  while (DATA_(" ")) {
    // Tested before the name is stored: 20 blocks pass, the 21st ends the assembly. The output is
    // purged here because UPDATE_CIF does no clean-up for `fail`.
    if (a.blocks.size() >= max_blocks) {
      window(" Too many CIFs to merge: maximum 20");
      PURGE_();
      return Step::fail;
    }
    a.blocks.push_back(std::string(xtalmath::trim(xtalmath::padded(BLOC_(), 32))));
  }
  if (LSTOP_()) return Step::abandon;
  if (a.blocks.empty()) {
    window(" No data_ statements found");
    return Step::abandon;
  }
  char count[8];
  std::snprintf(count, sizeof count, "%3zu", a.blocks.size());
  window(" ");
  window(std::string(" ") + count + " CIFs loaded");
  window(" ");
  // The dictionary has served the pass over the blocks above; it is reset before single items are
  // fetched.
  DICT_(" ", "reset");
  // The loop above ran past the last block, so the first has to be selected again for the heading
  // and the requests.
  a.select(0);
  return Step::next;
}

// The dictionary the CIF conforms to: the one installed with the suite, by the version its own header gives
// (a version in the settings may be an older dictionary's), and where that one is published.
struct Dictionary {
  std::string name, version, location;
};
// Starts from the settings and replaces version and location when the installed file gives another
// version. When the file cannot be opened or has no version in its first 100 lines, the settings
// stand.
Dictionary conform_dictionary() {
  Dictionary d{PROJECT_STATE.cif_dictionary_name, PROJECT_STATE.cif_dictionary_version,
               PROJECT_STATE.cif_dictionary_location};
  std::ifstream in(FILEPATH(xtalmath::trim(PROJECT_STATE.cif_dictionary_name)));
  std::string installed, published;
  // The header: comments naming where the dictionary is published, then its own block with the version.
  int read = 0;
  for (std::string line; installed.empty() && read++ < 100 && std::getline(in, line);) {
    const std::string_view t = xtalmath::trim_white(line);
    // The item name is 19 characters long, so the rest of the line is the version. Finding it ends
    // the loop, and an address is therefore taken only from lines up to this one.
    if (t.starts_with("_dictionary_version")) installed = std::string(xtalmath::trim_white(t.substr(19)));
    if (const auto at = line.find("https://"); at != std::string::npos && published.empty())
      published = std::string(xtalmath::trim_white(line.substr(at)));
  }
  // Version and location change together, since the location in the settings belongs to the other
  // version. If the header named no address the location becomes empty, and write_heading puts "?"
  // for it.
  if (!installed.empty() && installed != xtalmath::trim(d.version)) {
    d.version = installed;
    d.location = published;
  }
  return d;
}

// The comments that head the output, the personal data, the first block's name and the audit items.
void write_heading(Assembly& a, const std::string& request_path) {
  const BuilderMode mode = a.state.mode;
  const Dictionary dictionary = conform_dictionary();
  const std::string date = now_text("%Y-%m-%d"), time = now_text("%H:%M:%S");
  // Behind the "#" of a comment this gives "#\#CIF_1.1", the mark that CIF 1.1 expects at the very
  // start of a file, so nothing may be written before it.
  PCMNT_("\\#CIF_1.1");
  PCMNT_("  ");
  PCMNT_("  CIF produced by Orvex routine CIF_UPDATE");
  PCMNT_("  Created on " + date + " at " + time);
  PCMNT_("  Using " + TBXVER_());
  PCMNT_("  ");
  PCMNT_("  Dictionary name : " + dictionary.name);
  PCMNT_("  Dictionary vers : " + dictionary.version);
  PCMNT_("  Request file    : " + request_path);
  // Ten block names to a comment line.
  for (std::size_t first = 0; first < a.blocks.size(); first += 10) {
    // With 12 blocks the first line lists ten names and the second, indented to match, the other
    // two.
    std::string line = first == 0 ? "  CIF files read  :" : "                   ";
    for (std::size_t b = first; b < std::min(a.blocks.size(), first + 10); ++b) line += " " + a.blocks[b];
    PCMNT_(line);
  }
  PCMNT_("  ");
  PCMNT_(" ");
  // Has to come before PDATA_: the inserted lines may open a block of their own, and whatever is
  // put after PDATA_ belongs to the structure's block.
  if (mode != BuilderMode::archive) INSERTDATA(FILEPATH(personal_file_name(mode)));
  PDATA_(a.blocks[0]);
  PCMNT_(" ");
  SET_PPOSVAL_(value_column);
  PCHAR_("_audit_creation_date", date + "T" + time + PROJECT_STATE.cif_time_offset);
  SET_PPOSVAL_(value_column);
  PCHAR_("_audit_creation_method", "Orvex routine CIF_UPDATE");
  if (mode != BuilderMode::archive) return;
  SET_PPOSVAL_(value_column);
  PCHAR_("_audit_conform_dict_name", dictionary.name);
  SET_PPOSVAL_(value_column);
  PCHAR_("_audit_conform_dict_version", dictionary.version);
  SET_PPOSVAL_(value_column);
  PCHAR_("_audit_conform_dict_location", dictionary.location.empty() ? std::string("?") : dictionary.location);
  std::string formula;
  // Read from the first block, which open_cifs left selected. Without a formula no category is
  // written.
  if (CHAR_("_chemical_formula_sum", formula)) {
    SET_PPOSVAL_(value_column);
    PCHAR_("_publ_requested_category", GETPUBLICATIONCATEGORY(formula));
  }
}

// One requested item looked for in the primary block and, with the search option, in the blocks after
// it, and copied from the first that has a value. `found` says whether one had it.
Step copy_from_blocks(Assembly& a, const std::string& name, const std::string& lower, bool& found) {
  // Starts at the first block, where each request leaves the toolbox, and moves on one block per
  // pass. With three blocks and the item in the third, two passes fail and the third copies.
  while (true) {
    std::string found_type;
    found = a.found_here(lower, found_type);
    if (LSTOP_()) return Step::abandon;
    a.log_line(std::string(" Test is ") + (found ? "T" : "F") + " for " + xtalmath::padded(name, 36) + " in CIF " +
               xtalmath::padded(a.blocks[a.current], 12));
    // A looped item has one value per row and cannot be written as a single value, so the list has
    // to ask for it inside a loop group. The output is purged here because the step returns
    // `fail`.
    if (found && LIST_() != 0) {
      char number[8];
      std::snprintf(number, sizeof number, "%5d", a.line_number);
      window(std::string("Fatal error in request file: line ") + number + "%nlData item: " + name +
             "%nlLooped item not bounded by \"_loop / _endloop\" statements");
      PURGE_();
      return Step::fail;
    }
    if (found) {
      // The type found in the CIF decides how the value is written, not the one given in the
      // request list.
      if (!a.copy_value(name, found_type)) return Step::abandon;
      const std::string note =
          " Value for     " + xtalmath::padded(name, 36) + " obtained from CIF " + a.blocks[a.current];
      window(note);
      a.log_line(note);
      if (!a.select_primary()) return Step::abandon;
      return Step::next;
    }
    if (a.state.search == 0 || a.current + 1 >= a.blocks.size()) return Step::next;
    if (!a.select(a.current + 1)) return Step::abandon;
  }
}

// A requested item that no block has: noted as missing, or typed in when the keyboard option is on.
Step item_not_found(Assembly& a, const std::string& name, const std::string& lower, const std::string& type) {
  const CifBuilderState& state = a.state;
  // The search may have ended in a later block.
  a.select_primary();
  std::string unused;
  int row = 0;
  const bool old_name = IS_ALIASED(lower, unused, a.state.alias_flags, row);
  if (state.search == 0) {
    a.missing.push_back(name);
  } else if (state.keyboard == 0) {
    // With the search option on, an old name that is not found is passed over silently, and the
    // keyboard branch below does not ask for it either. Without the search option it is listed
    // like any other item.
    if (old_name) return Step::next;
    if (lower == "_exptl_absorpt_correction_type") {
      // Unknown stays unknown: "none" would state that the data were not corrected, which a publication
      // CIF must not claim without knowing it (and the resolve option would copy it on).
      SET_PPOSVAL_(value_column);
      PCHAR_(name, "?");
    }
    a.missing.push_back(name);
  } else if (!old_name) {
    if (!a.keyboard_input(name, type)) return Step::abandon;
  }
  return LSTOP_() ? Step::abandon : Step::next;
}

// One line of the request list: a comment, a loop group or one item.
Step request_line(Assembly& a, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty() && line[0] == '$') return Step::next;
  if (!line.empty() && line[0] == '#') {
    // The leading "#" is cut off because PCMNT_ supplies its own.
    PCMNT_(line.substr(1));
    return Step::next;
  }
  const std::string_view s = xtalmath::trim_white(line);
  if (s.empty()) return Step::next;
  const auto fields = request_fields(s);
  if (xtalmath::lower(fields[0]) == "_loop") return a.loop_group() ? Step::next : Step::abandon;
  const std::string& name = fields[0];
  const std::string lower = xtalmath::lower(name);
  const std::string type = type_of(fields);
  {
    std::string unused;
    // Below 0, so that the item is recognised by its old or its new name. If its row is already
    // marked, copy_value has written it and a second copy would repeat the item in the block.
    int row = -1;
    if (IS_ALIASED(lower, unused, a.state.alias_flags, row) && a.state.alias_flags[static_cast<std::size_t>(row)] != 0)
      return Step::next;
  }
  bool found = false;
  if (const Step step = copy_from_blocks(a, name, lower, found); step != Step::next) return step;
  if (found) return Step::next;
  return item_not_found(a, name, lower, type);
}

// The items still missing, the output closed and archive.log written; false when the output cannot be
// closed.
bool finish_assembly(Assembly& a, const std::string& output) {
  if (!a.missing.empty()) {
    window(" ");
    window(" The following requested data items are still missing and may be required.");
    for (const std::string& m : a.missing) window(m);
  } else {
    window(" ");
    window(" All items from request list present.");
  }
  if (!CLOSE_()) return false;
  window(" ");
  window(" Writing the CIF file:   " + output);
  if (a.state.log != 0) {
    try {
      // The log is an extra: when it cannot be written the user is told, but the finished CIF
      // stands and the result stays true.
      syskit::write_file_atomic(FULLPATH("archive.log"), a.log);
    } catch (const std::exception& e) {
      window(std::string(" archive.log not written: ") + e.what());
    }
  }
  return true;
}

}  // namespace

// Returns true when the output CIF was closed. The toolbox is initialised before its settings are
// made, and the request list is looked for before any output is opened, so a missing list leaves
// nothing to clean up.
bool UPDATE_CIF(CifBuilderState& state, const LinePrompt& prompt) {
  CIFTBX_INIT();
  SET_LINE_(output_line_length);
  JOB_CONTROL.stop_flag = 0;
  SET_PLZERO_(true);
  SET_LIST_(0);
  SET_NBLANK_(true);
  const std::string output = output_cif_name(state.mode);
  state.primary = "temp.cif";
  std::string request_path = FILEPATH(request_list_name(state.mode));
  std::error_code ec;
  if (!fs::is_regular_file(request_path, ec)) request_path = FILEPATH("request.dat");
  if (!fs::is_regular_file(request_path, ec)) {
    window(" No request list found");
    return false;
  }
  Assembly a{state, prompt, std::ifstream(request_path), {}, {}, 0, 0, {}};
  const fs::path temp = scratch_file("temp.cif");
  if (const Step step = open_cifs(a, output, temp); step != Step::next)
    return step == Step::abandon ? abandon_assembly(state, temp) : false;
  write_heading(a, request_path);
  // The heading's puts are not checked one by one; this single test catches a fatal stop in any of
  // them.
  if (LSTOP_()) return abandon_assembly(state, temp);
  for (std::string line; std::getline(a.requests, line);) {
    ++a.line_number;
    // `abandon` still needs the clean-up, while `fail` has purged the output already and just ends
    // the run.
    if (const Step step = request_line(a, std::move(line)); step != Step::next)
      return step == Step::abandon ? abandon_assembly(state, temp) : false;
  }
  if (!finish_assembly(a, output)) return abandon_assembly(state, temp);
  fs::remove(temp, ec);
  return true;
}

}  // namespace orvex::cif_build
