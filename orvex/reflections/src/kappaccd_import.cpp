// The KappaCCD import: the run, the crystal and instrument data and the crystal faces. The reflections are
// in kappaccd_reflections.cpp.
#include "orvex/reflections/kappaccd_import.hpp"

#include <array>
#include <cmath>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "ciftbx/ciftbx.hpp"
#include "ciftbx/contents.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "fortio/fortio.hpp"
#include "kappaccd_internal.hpp"
#include "part_file.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "xtalmath/cell.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

// The instrument software writes the loop names in one of two orders; which one decides how the values
// are to be taken: whether the line after the first that names `first` names `second`. Only the first
// 80 characters of a line were ever looked at, without regard to case.
bool names_follow(std::string_view text, std::string_view first, std::string_view second) {
  auto contains = [](std::string_view line, std::string_view name) {
    line = line.substr(0, 80);
    if (line.size() < name.size() || line.find('_') == std::string_view::npos) return false;
    for (std::size_t i = 0; i + name.size() <= line.size(); ++i)
      if (xtalmath::iequals(line.substr(i, name.size()), name)) return true;
    return false;
  };
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // text moves past the line before the line is tested, so at a hit it already begins with the
    // following line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only the first line that names `first` decides; a later pair in the expected order is not
    // looked at.
    if (!contains(line, first)) continue;
    if (end == std::string_view::npos) return false;
    return contains(text.substr(0, text.find('\n')), second);
  }
  return false;
}

}  // namespace

// An unreadable file is no error here and gives the flags' default values.
KappaccdOrderFlags scan_kappaccd_order(const std::filesystem::path& cif) {
  try {
    return scan_kappaccd_order_text(syskit::read_text_file(cif));
  } catch (const std::exception&) {
    return {};
  }
}

// Only sets a flag to 0 and otherwise leaves its default. import_kappaccd makes the same two tests
// but sets each flag outright to 0 or 1.
KappaccdOrderFlags scan_kappaccd_order_text(std::string_view text) {
  KappaccdOrderFlags flags;
  if (names_follow(text, "_diffrn_orient_matrix_ub_11", "_diffrn_orient_matrix_ub_21")) flags.ub = 0;
  if (names_follow(text, "_refln_nonius_incident_cos_astar", "_refln_nonius_diffracted_cos_astar")) flags.cosines = 0;
  return flags;
}

// The limits themselves belong to the smaller step: 10,000,000 bytes give 1000 and 1,000,000 give
// 500.
int kappaccd_progress_step(std::int64_t bytes) {
  if (bytes > 10'000'000) return 10000;
  if (bytes > 1'000'000) return 1000;
  return 500;
}

namespace kappaccd {

// Mode 1 uses the message callback alone and drops the text if there is none. Other modes use the
// log, without the cut to 80 characters that Run::log makes.
void Run::say(const std::string& text) const {
  if (report.mode == 1) {
    if (report.message) report.message(text);
  } else if (report.log) {
    report.log(text);
  }
}

// line counts from 1 and must lie within result.status. The text is kept in every mode, while the
// callback is for mode 1 only.
void Run::status(int line, const std::string& text) {
  result.status[static_cast<std::size_t>(line - 1)] = text;
  if (report.mode == 1 && report.status) report.status(line, text);
}

void Run::log(const std::string& text) const {
  if (report.mode == 0 && report.log) report.log(text.substr(0, 80));
}

namespace {

std::string today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

// Items copied as they are read, in the order of the output CIF.
void copy_text(std::string_view name) {
  std::string value;
  if (ciftbx::CHAR_(name, value)) ciftbx::PCHAR_(name, value);
}
// The result tells whether the item was there; write_cell uses it to decide whether to pass the
// item on to STRUCT.CIF.
bool copy_number(std::string_view name) {
  float value = 0, su = 0;
  if (!ciftbx::NUMB_(name, value, su)) return false;
  ciftbx::PNUMB_(name, value, su);
  return true;
}

// Items reach the output in the order of these calls. It also sets the model's wavelength, which
// write_cell needs for its theta limits, and run.ub for check_orientation, so it runs before both.
// run.flags.ub must be settled beforehand.
void write_instrument(Run& run) {
  ciftbx::SET_PPOSVAL_(36);
  ciftbx::PCHAR_("_audit_creation_method", "Orvex-Routine IMPORT-KappaCCD");
  ciftbx::PCHAR_("_audit_creation_date", today());
  std::string radiation;
  if (ciftbx::CHAR_("_diffrn_radiation_type", radiation)) {
    // Backslash and a is the CIF code for a Greek alpha. Any other radiation text goes through
    // unchanged.
    if (radiation == "Mo K-alpha")
      radiation = "Mok\\a";
    else if (radiation == "Cu K-alpha")
      radiation = "Cuk\\a";
    else if (radiation == "Ag K-alpha")
      radiation = "Agk\\a";
    ciftbx::PCHAR_("_diffrn_radiation_type", radiation);
  }
  copy_text("_diffrn_radiation_monochromator");
  ciftbx::PCHAR_("_diffrn_radiation_probe", "x-ray");
  float value = 0, su = 0;
  if (ciftbx::NUMB_("_diffrn_radiation_wavelength", value, su)) {
    ciftbx::PNUMB_("_diffrn_radiation_wavelength", value, su);
    STRUCTURE_MODEL.wavelength = value;
    // STRUCT.CIF may have the wavelength under either name; the first is used when it has neither.
    // If the input gives no wavelength, the model keeps its earlier value and nothing is passed
    // on.
    run.crystal.items.push_back(
        {{"_cell_measurement_wavelength", "_diffrn_radiation_wavelength"}, {}, value, su, false});
  }
  ciftbx::PCHAR_("_diffrn_source", "Enraf Nonius FR590");
  ciftbx::PCHAR_("_diffrn_detector", "CCD plate");
  copy_number("_diffrn_detector_area_resol_mean");
  copy_text("_diffrn_measurement_device");
  copy_text("_diffrn_measurement_device_type");
  ciftbx::PCHAR_("_diffrn_measurement_method", "CCD rotation images, thick slices");
  for (const char* name : {"_diffrn_source_voltage", "_diffrn_source_current", "_diffrn_source_power"})
    copy_number(name);
  copy_text("_diffrn_orient_matrix_type");
  // The matrix as listed fills M column by column under either order the software writes.
  static const char* const ub_names[9] = {
      "_diffrn_orient_matrix_UB_11", "_diffrn_orient_matrix_UB_12", "_diffrn_orient_matrix_UB_13",
      "_diffrn_orient_matrix_UB_21", "_diffrn_orient_matrix_UB_22", "_diffrn_orient_matrix_UB_23",
      "_diffrn_orient_matrix_UB_31", "_diffrn_orient_matrix_UB_32", "_diffrn_orient_matrix_UB_33"};
  xtalmath::Mat3 m{};
  for (int n = 0; n < 9; ++n) {
    ciftbx::SET_PPOSDEC_(37);
    // Cleared for each element, so that one missing from the input counts as 0 and not as the
    // value before it.
    value = 0;
    su = 0;
    if (ciftbx::NUMB_(ub_names[n], value, su)) ciftbx::PNUMB_(ub_names[n], value, su);
    const int i = n / 3 + 1, j = n % 3 + 1;  // the element UB_ij
    // For n = 1, the element UB_12, flag 0 stores at (1, 2) and flag 1 at (2, 1). With flag 1 the
    // listed order 11, 12, 13 thus lands on (1, 1), (2, 1), (3, 1).
    if (run.flags.ub == 0)
      xtalmath::el(m, i, j) = value;
    else
      xtalmath::el(m, j, i) = value;
  }
  run.ub = m;
  copy_text("_computing_data_collection");
  copy_text("_computing_data_reduction");
  ciftbx::PCMNT_("");
  copy_text("_computing_cell_refinement");
}

// Why the model's cell and wavelength, as the CIF `cif` gave them, are none a CELL card may carry, in the
// words of every reader of that card with the item and its line; empty when they are.
std::string impossible_cell(const std::filesystem::path& cif) {
  // The values tested are the model's, so write_instrument and write_cell must have run. An item
  // the CIF lacks is judged by what the model held before.
  const StructureModel& m = STRUCTURE_MODEL;
  const std::string file = cif.filename().string();
  // The items' lines are looked up only for the words of a refusal.
  const auto line_of = [&cif](std::string_view item) { return ciftbx::item_line(cif, "", item); };
  static constexpr std::string_view wavelength_item = "_diffrn_radiation_wavelength";
  // The first call only asks whether there is a fault; the item's line is searched for in the file
  // just for the second call, which words the refusal.
  if (!xtalmath::wavelength_fault(m.wavelength).empty())
    return xtalmath::wavelength_fault(m.wavelength,
                                      {"the item " + std::string(wavelength_item), file, line_of(wavelength_item)});
  return xtalmath::cell_items_fault(m.cell.parameters(),
                                    {"_cell_length_a", "_cell_length_b", "_cell_length_c", "_cell_angle_alpha",
                                     "_cell_angle_beta", "_cell_angle_gamma"},
                                    file, line_of);
}

void write_cell(Run& run) {
  static const char* const names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                       "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  // Starts from the cell the model holds, so an item missing from the CIF keeps its earlier value.
  std::array<double, 6> cell = STRUCTURE_MODEL.cell.parameters();
  for (int i = 0; i < 6; ++i) {
    double value = 0, su = 0;
    if (!ciftbx::NUMD_(names[i], value, su)) continue;
    // The model keeps single precision, as the cell always travelled.
    cell[static_cast<std::size_t>(i)] = static_cast<float>(value);
    STRUCTURE_MODEL.cell_su[static_cast<std::size_t>(i)] = static_cast<float>(su);
    ciftbx::PNUMD_(names[i], value, su);
    // The closing true marks the item as double precision, so STRUCT.CIF gets the value as read
    // and not the model's rounded one.
    run.crystal.items.push_back({{names[i]}, {}, value, su, true});
  }
  STRUCTURE_MODEL.cell = xtalmath::UnitCell(cell);
  if (run.report.mode == 1 && run.report.cell)
    for (int i = 0; i < 6; ++i) {
      std::string text;
      fortio::Record(text) << fortio::F(10, 3) << cell[static_cast<std::size_t>(i)];
      run.report.cell(i, text);
    }
  float value = 0, su = 0;
  // copy_number does not hand back the value, so an item that was copied is read a second time for
  // STRUCT.CIF.
  for (const char* name :
       {"_cell_measurement_reflns_used", "_cell_measurement_theta_min", "_cell_measurement_theta_max"})
    if (copy_number(name) && ciftbx::NUMB_(name, value, su))
      run.crystal.items.push_back({{name}, {}, value, su, false});
  // The uncertainty is dropped both in the output CIF and in STRUCT.CIF, where either of the two
  // names is matched.
  if (ciftbx::NUMB_("_cell_measurement_temperature", value, su)) {
    ciftbx::PNUMB_("_cell_measurement_temperature", value, 0);
    run.crystal.items.push_back(
        {{"_cell_measurement_temperature", "_diffrn_ambient_temperature"}, {}, value, 0, false});
  }
  for (const char* limit : {"h_min", "h_max", "k_min", "k_max", "l_min", "l_max"}) {
    if (ciftbx::NUMB_(std::string("_reflns_limit_") + limit, value, su))
      ciftbx::PNUMB_(std::string("_diffrn_reflns_limit_") + limit, value, 0);
  }
  // Single-precision degrees, as the reduction CIFs always carried them.
  auto theta = [](double d) {
    // Bragg's law solved for theta, with 0.01745329 as pi/180 to get degrees. A wavelength of
    // 0.71073 and d = 0.77 give about 27.5.
    return static_cast<float>(std::asin(STRUCTURE_MODEL.wavelength / (2 * d)) / 0.01745329);
  };
  // The smallest spacing gives the largest angle, so the high resolution limit supplies theta_max
  // and the low one theta_min. The test for a value above 0 keeps a zero spacing out of the
  // division.
  if (ciftbx::NUMB_("_reflns_d_resolution_high", value, su) && value > 0)
    ciftbx::PNUMB_("_diffrn_reflns_theta_max", theta(value), 0);
  if (ciftbx::NUMB_("_reflns_d_resolution_low", value, su) && value > 0)
    ciftbx::PNUMB_("_diffrn_reflns_theta_min", theta(value), 0);
}

void check_orientation(Run& run) {
  // Recomputed from the orientation matrix, to be held against the cell read from the CIF. Mode 0
  // logs both; a difference between them does not end the import.
  run.result.cell_from_ub = xtalmath::cell_from_ub(run.ub);
  const auto& p = STRUCTURE_MODEL.cell.parameters();
  // LIB1_AB gets the cell with cosines in place of the angles: a gamma of 120 degrees goes in as
  // about -0.5.
  xtalmath::Cell cosine_form{
      p[0], p[1], p[2], std::cos(p[3] * 0.01745329), std::cos(p[4] * 0.01745329), std::cos(p[5] * 0.01745329)};
  double v = 0, vi = 0;
  // Stands before the return for other modes, so run.rcell, run.g and run.gs are filled in every
  // mode. The values in v and vi are not used further.
  xtalmath::LIB1_AB(cosine_form, run.rcell, run.g, run.gs, v, vi);
  if (run.report.mode != 0) return;
  auto cell_lines = [&](const xtalmath::UnitCell& c) {
    const char* rows[3][2] = {{"  a = ", "alpha = "}, {"  b = ", "beta  = "}, {"  c = ", "gamma = "}};
    const double lengths[3] = {c.a(), c.b(), c.c()}, angles[3] = {c.alpha(), c.beta(), c.gamma()};
    for (int i = 0; i < 3; ++i) {
      std::string line;
      fortio::Record(line) << fortio::A() << rows[i][0] << fortio::F(9, 4) << lengths[i] << fortio::X(5) << fortio::A()
                           << rows[i][1] << fortio::F(9, 3) << angles[i];
      run.log(line);
    }
  };
  run.log(" Cell constants : ");
  cell_lines(STRUCTURE_MODEL.cell);
  run.log("");
  run.log(" Cell constants from UB matrix: ");
  cell_lines(run.result.cell_from_ub);
  run.log("");
}

// STRUCT.CIF names the group four ways; they change together, and only for a group the table knows,
// so that the file never pairs a new symbol with the old group's Hall symbol or number.
void add_space_group(Run& run) {
  const std::string& symbol = CRYSTAL_INFO.space_group;
  if (symbol.empty() || symbol == "unknown") return;
  const SpaceGroupMatch match = find_spacegroup_symbol(symbol);
  // Number 0 means the symbol was not found; no item is added then, and the group in STRUCT.CIF
  // stays as it is.
  if (match.number == 0) return;
  std::string system, laue, point_group;
  crystal_class_of(match.number, system, laue, point_group);
  auto& items = run.crystal.items;
  // The option only chooses the name for an item STRUCT.CIF does not have yet; an existing one is
  // matched by either name and keeps its own.
  const bool modern = OPTION_FLAGS.on(option::UseNewCIFSymmetryNames);
  auto names = [&](const char* now, const char* old) {
    return modern ? std::vector<std::string>{now, old} : std::vector<std::string>{old, now};
  };
  items.push_back(
      {names("_space_group_crystal_system", "_symmetry_cell_setting"), xtalmath::lower(system), 0, 0, false});
  items.push_back({names("_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"), symbol, 0, 0, false});
  items.push_back({names("_space_group_name_Hall", "_symmetry_space_group_name_Hall"), match.hall, 0, 0, false});
  items.push_back({names("_space_group_IT_number", "_symmetry_Int_Tables_number"), {}, double(match.number), 0, false});
}

void read_crystal_info(Run& run) {
  std::string text;
  if (ciftbx::CHAR_("_chemical_formula_sum", text)) {
    CRYSTAL_INFO.formula = std::string(xtalmath::trim(text));
    run.crystal.items.push_back({{"_chemical_formula_sum"}, CRYSTAL_INFO.formula, 0, 0, false});
    run.log(" Chemical formula : " + CRYSTAL_INFO.formula);
    run.log("");
  }
  // Both names are tried and the later one wins, so _space_group_name_H-M_alt takes precedence
  // when the CIF has both.
  for (const char* name : {"_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt"}) {
    text.clear();
    if (!ciftbx::CHAR_(name, text)) continue;
    // The symbol ends up with a capital first letter and the rest in lower case: "P 21/C" becomes
    // "P 21/c".
    std::string symbol = xtalmath::lower(xtalmath::trim(text));
    if (!symbol.empty()) symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
    CRYSTAL_INFO.space_group = symbol.substr(0, 12);
  }
  // Comes last because it works from CRYSTAL_INFO.space_group. If the CIF names no group, the
  // symbol held from before is used.
  add_space_group(run);
}

// Copies the face loop to the output CIF, gathers it for STRUCT.CIF and builds the text of
// faces.def in run.faces. Nothing goes to faces.def here; commit_faces does that once the
// reflections have been dealt with.
void write_faces(Run& run) {
  static const char* const names[4] = {"_exptl_crystal_face_index_h", "_exptl_crystal_face_index_k",
                                       "_exptl_crystal_face_index_l", "_exptl_crystal_face_perp_dist"};
  // All four items are needed. Without one of them run.faces stays empty, which commit_faces takes
  // as nothing to write.
  for (const char* name : names)
    if (!ciftbx::TEST_(name)) return;
  ciftbx::SET_LOOP_(false);
  std::string text;
  const auto& p = STRUCTURE_MODEL.cell.parameters();
  text += "TITL  written by ImportKappaCCD";
  text += '\n';
  fortio::Record(text) << fortio::A() << "CELL  " << fortio::F(9, 5) << STRUCTURE_MODEL.wavelength << fortio::F(9, 4)
                       << p[0] << p[1] << p[2] << fortio::F(8, 3) << p[3] << p[4] << p[5];
  text += '\n';
  for (const char* name : names) ciftbx::PLOOP_(name);
  StructCifLoop faces{{names, names + 4}, {}, {}};
  // LOOP_ tells whether another row follows the current one, so it is asked after the row has been
  // read.
  do {
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      float su = 0;
      ciftbx::NUMB_(names[i], v[i], su);
      // Adding 1 skips the leading underscore, so the name handed over starts with a blank, as the
      // names for loop values in Writer::loop do.
      ciftbx::PNUMB_(std::string(" ") + (names[i] + 1), v[i], su);
      faces.values.push_back(v[i]);
      faces.sus.push_back(su);
    }
    // Its indices go to faces.def as whole numbers: a face with one beyond an int is left out, and said.
    std::array<long, 3> index{};
    bool whole = true;
    for (std::size_t i = 0; i < 3 && whole; ++i) {
      const std::optional<int> w = fortio::whole_number(v[i]);
      if (!w) {
        run.say(run.files.cif.filename().string() + ": " + fortio::whole_number_refusal_words(names[i], v[i]) +
                "; the face is left out of faces.def");
        whole = false;
      } else {
        index[i] = *w;
      }
    }
    // continue goes on to the LOOP_ test, so the next face is still read. The face skipped here is
    // already in the output CIF and in the loop for STRUCT.CIF; only faces.def goes without it.
    if (!whole) continue;
    fortio::Record(text) << fortio::A() << "FACE  " << fortio::I(5) << index[0] << index[1] << index[2]
                         << fortio::F(8, 3) << v[3];
    text += '\n';
  } while (ciftbx::LOOP_());
  fortio::Record(text) << fortio::A() << "ABSC  " << fortio::F(9, 3) << F_GETMU() / 10;
  text += '\n';
  run.faces = std::move(text);
  run.crystal.loops.push_back(std::move(faces));
}

// Writes three lines: the cell, the wavelength with the absorption and size values, and the
// largest frame. A failure to write is said and recorded but does not end the import.
void write_ccdpanel(Run& run) {
  const auto& p = STRUCTURE_MODEL.cell.parameters();
  std::string text;
  fortio::Record(text) << fortio::F(9, 4) << p[0] << p[1] << p[2] << fortio::F(9, 3) << p[3] << p[4] << p[5];
  text += '\n';
  fortio::Record(text) << fortio::F(9, 5) << STRUCTURE_MODEL.wavelength << fortio::F(10, 4) << F_GETMU() / 10
                       << fortio::F(7, 2) << F_GETMEANRADIUS() << F_GETMINCRYSTSIZE() << F_GETMAXCRYSTSIZE();
  text += '\n';
  fortio::Record(text) << fortio::I(10) << run.result.largest_frame;
  text += '\n';
  run.result.ccdpanel_written = write_whole_file(run.files.folder / "ccdpanel.ins", text);
  if (!run.result.ccdpanel_written) run.say("Cannot write " + (run.files.folder / "ccdpanel.ins").string());
}

// Runs after the other steps because they gather the items and loops in run.crystal. The creation
// method is used only when the block has to be made new. A failed update is said and recorded, and
// the outcome stays as it was.
void update_project_crystal_data(Run& run, std::string_view structure_name) {
  run.crystal.block = std::string(structure_name);
  run.crystal.creation_method = "Orvex-Routine IMPORT-KappaCCD";
  std::string error;
  run.result.struct_cif_updated = update_struct_cif(run.files.folder / "struct.cif", run.crystal, error);
  if (!run.result.struct_cif_updated) run.say(error);
}

}  // namespace

bool write_whole_file(const std::filesystem::path& target, std::string_view text) {
  PartFile file(target);
  if (!file.is_open()) return false;
  file.text() = text;
  return file.commit();
}

void commit_faces(Run& run) {
  if (run.faces.empty()) return;
  const std::filesystem::path target = run.files.folder / "faces.def";
  if (!write_whole_file(target, run.faces)) run.say("Cannot write " + target.string());
}

}  // namespace kappaccd

namespace {

// Its result is passed as an argument to fail, so the line and message are fetched before fail
// calls PURGE_.
std::string toolbox_error(const std::filesystem::path& cif) {
  return cif.filename().string() + ", line " + std::to_string(ciftbx::ERRREC_()) + ": " + ciftbx::ERRMESS_();
}

}  // namespace

// The input is read and checked first, then the output CIF is opened and filled step by step while
// run collects what the other files need. Those files are written at the end. Each failure after
// the toolbox is set up leaves through fail, which records the outcome and discards the output.
KappaccdResult import_kappaccd(const KappaccdFiles& files, std::string_view structure_name,
                               const KappaccdReport& report) {
  kappaccd::Run run(files, report);
  // The reflection loop is streamed past the toolbox, which reads the rest of the file.
  std::string rest, loop_head;
  bool readable = true;
  // If no reflection loop is found, the toolbox gets the whole file as it stands.
  if (!kappaccd::find_reflection_loop(run, rest, loop_head)) {
    try {
      rest = syskit::read_text_file(files.cif);
    } catch (const std::exception&) {
      readable = false;
    }
  }
  if (readable) {
    // Settled before write_instrument, which fills the orientation matrix according to this flag.
    run.flags.ub = names_follow(rest, "_diffrn_orient_matrix_ub_11", "_diffrn_orient_matrix_ub_21") ? 0 : 1;
    // The cosine names are the loop's, when it was found.
    const std::string_view cosines = run.rows_found ? std::string_view(loop_head) : std::string_view(rest);
    run.flags.cosines =
        names_follow(cosines, "_refln_nonius_incident_cos_astar", "_refln_nonius_diffracted_cos_astar") ? 0 : 1;
  }
  std::error_code size_error;
  // This form reports a failure through size_error and does not throw; the size then counts as 0
  // and the step is 500.
  const auto size = std::filesystem::file_size(files.cif, size_error);
  run.step = kappaccd_progress_step(size_error ? 0 : static_cast<std::int64_t>(size));
  ciftbx::CIFTBX_INIT();
  ciftbx::INIT_(21, 22, 23, 0);
  auto& result = run.result;
  auto fail = [&](KappaccdOutcome outcome, const std::string& text) {
    result.outcome = outcome;
    result.error = text;
    ciftbx::PURGE_();  // an unfinished output CIF does not remain
    return result;
  };
  // Reported only after the toolbox has been set up, since fail calls PURGE_.
  if (!readable) {
    run.say(" Failure opening " + files.cif.filename().string());
    return fail(KappaccdOutcome::not_opened, files.cif.string() + " cannot be opened");
  }
  ciftbx::OCIF_text(files.cif.string(), rest);
  if (ciftbx::LSTOP_()) return fail(KappaccdOutcome::toolbox_error, toolbox_error(files.cif));
  const bool block = ciftbx::DATA_(" ");
  // Tested ahead of block, so that a toolbox error is not reported as a file without a data block.
  if (ciftbx::LSTOP_()) return fail(KappaccdOutcome::toolbox_error, toolbox_error(files.cif));
  if (!block) {
    run.say("No (more) data_ statement(s) found");
    return fail(KappaccdOutcome::no_block, files.cif.filename().string() + ": no data block");
  }
  const std::string name = xtalmath::lower(xtalmath::trim(ciftbx::BLOC_()));
  if (name != "collect" && name != "global") {
    run.say("This does not look like a KappaCCD/Collect CIF");
    return fail(KappaccdOutcome::not_kappaccd,
                files.cif.filename().string() + ": the first block is data_" + name + ", not data_collect");
  }
  ciftbx::SET_NBLANK_(true);
  ciftbx::SET_PLZERO_(true);
  ciftbx::SET_TABL_(false);
  ciftbx::SET_LINE_(80);
  if (!ciftbx::PFILE_(files.output_cif.string())) {
    run.say("Cannot open " + files.output_cif.filename().string());
    return fail(KappaccdOutcome::output_not_opened, files.output_cif.string() + " cannot be opened");
  }
  ciftbx::PDATA_(structure_name);
  ciftbx::PCMNT_("");
  // The order matters: the wavelength is needed for the theta limits, both it and the cell for the
  // check that follows, and the cell and matrix for check_orientation.
  kappaccd::write_instrument(run);
  kappaccd::write_cell(run);
  // The cell and the wavelength go on the CELL card of the SHELX file: held to what every reader of that card
  // takes, in its words, before anything is written from them.
  if (const std::string fault = kappaccd::impossible_cell(files.cif); !fault.empty()) {
    // The output CIF is already open and holds the instrument and cell items at this point; fail
    // discards it.
    run.say(fault);
    return fail(KappaccdOutcome::impossible_cell, fault);
  }
  kappaccd::check_orientation(run);
  kappaccd::read_crystal_info(run);
  kappaccd::write_faces(run);
  if (!kappaccd::convert_reflections(run)) {
    // Handled apart from real failures: the output CIF is closed and not purged, while
    // ccdpanel.ins and STRUCT.CIF are left alone.
    if (result.outcome == KappaccdOutcome::no_reflections) {
      ciftbx::CLOSE_();             // keeps what the crystal data wrote
      kappaccd::commit_faces(run);  // a face-indexing CIF without reflections still gives the faces
      run.say(" CIF file contains no reflection data !");
      return result;
    }
    run.say(result.error);
    return fail(result.outcome, result.error);
  }
  // The last check that can end the import. faces.def, ccdpanel.ins and STRUCT.CIF are written
  // after it, so a toolbox error found here leaves all three as they were.
  if (ciftbx::LSTOP_()) return fail(KappaccdOutcome::toolbox_error, toolbox_error(files.output_cif));
  kappaccd::commit_faces(run);
  kappaccd::write_ccdpanel(run);
  kappaccd::update_project_crystal_data(run, structure_name);
  return result;
}

}  // namespace orvex
