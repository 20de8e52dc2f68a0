/*
 * Turns the fields of the current panel page into fixed-column instruction lines, collects them in
 * a list, and writes that list out as input text. load_instruction drives the entry side: it
 * checks the room left, then the atom names against the model's labels, and only then formats and
 * appends. For the plotting page it also has HYDEX_PARSE split two free texts into atom lists, and
 * HYDEX_XYZ averages the second list, so both parses must come before the average. The steps share
 * one HydexPanelState, which also holds the two display lines.
 */
#include "orvex/hydex/panel.hpp"

#include <algorithm>

#include "fortio/format.hpp"
#include "orvex/core/card_fields.hpp"
#include "xtalmath/text.hpp"

namespace orvex::hydex {

namespace {

// Cut or blank-padded to `width`.
std::string column(std::string_view text, std::size_t width) {
  // The min keeps the cut within the text and the resize pads a short one, so at width 4 "C1"
  // gains two blanks and "C1234" becomes "C123".
  std::string s(text.substr(0, std::min(width, text.size())));
  s.resize(width, ' ');
  return s;
}

std::string number(double value, const char* format) { return fortio::formatted(fortio::Format(format), value); }

constexpr std::array<const char*, 3> site_forms{"TERM", "EDGE", "FACB"};

bool is_search(std::string_view line) {
  const std::string_view w = line.substr(0, std::min<std::size_t>(4, line.size()));
  return w == "TERM" || w == "EDGE" || w == "FACB";
}

// The window binds the panel's texts by their storage: they are overwritten in place, never replaced.
void overwrite(std::string& text, std::string_view value) { text.replace(0, text.size(), value); }

// Call this only after a line has been appended, because it reads the last element of the list.
// The I2 count is right-aligned in two columns.
void show(HydexPanelState& state) {
  overwrite(state.instruction_line, column(" " + state.instructions.back(), INSTRUCTION_WIDTH));
  overwrite(state.status_line, column(fortio::formatted(fortio::Format("(I2,' instruction(s) loaded')"),
                                                        static_cast<int>(state.instructions.size())),
                                      PANEL_TEXT_WIDTH));
}

}  // namespace

// A page outside 1 to PANEL_PAGES gives 0 instead of reading beyond the table.
int names_on_page(int page) {
  static constexpr int counts[PANEL_PAGES] = {1, 2, 3, 1, 2, 3, 3};
  return page >= 1 && page <= PANEL_PAGES ? counts[page - 1] : 0;
}

HydexPanelState::HydexPanelState()
    : instruction_line(INSTRUCTION_WIDTH, ' '), status_line(column("0  instruction(s) loaded", PANEL_TEXT_WIDTH)) {
  SETHYDEXDEFAULTS1(*this);
}

// Resets the entry fields only: the instruction list, the page, the plot scale and the two display
// lines keep their values.
void SETHYDEXDEFAULTS1(HydexPanelState& s) {
  static constexpr double distances[PANEL_PAGES] = {1.6, 1.85, 1.9, 1.6, 1.85, 1.9, 1.85};
  for (int p = 0; p < PANEL_PAGES; ++p) {
    const auto i = static_cast<std::size_t>(p);
    for (std::string& name : s.names[i]) name.assign(NAME_WIDTH, ' ');
    s.distance[i].fill(distances[p]);
    s.sigma[i].fill(0.05);
    s.xyz[i] = {0, 0, 0};
  }
  s.plane_text.assign(PANEL_TEXT_WIDTH, ' ');
  s.centroid_text.assign(PANEL_TEXT_WIDTH, ' ');
  s.plane.clear();
  s.centroid.clear();
}

// Returns 0 when the name is a known label and 1 when it is blank or unknown. The name is
// rewritten in normalised, padded form in either case, and callers rely on that when they compare
// or print it afterwards. Labels are compared with the trimmed name, so they must carry no
// padding.
int CHECKHYDEXNAME(std::string& name, const std::vector<std::string>& labels) {
  const std::string normal = column(normalised_name(name), NAME_WIDTH);
  name.replace(0, name.size(), normal);
  const std::string bare(xtalmath::trim(name));
  if (bare.empty()) return 1;
  return std::find(labels.begin(), labels.end(), bare) != labels.end() ? 0 : 1;
}

// On entry mode picks the list to fill: 1 for the plane, 2 for the centroid. It comes back as -1
// when the text is blank or a name is unknown, so a caller must set it again before each call.
// Other modes return with nothing changed.
void HYDEX_PARSE(int& mode, std::string_view text, HydexPanelState& state, const std::vector<std::string>& labels) {
  if (xtalmath::is_blank(text)) {
    mode = -1;
    return;
  }
  if (mode != 1 && mode != 2) return;
  int n = 0;
  FieldColumns start{}, width{};
  PARSE_(text, n, start, width);
  std::vector<std::string>& list = mode == 1 ? state.plane : state.centroid;
  // Names beyond the limit are dropped without an error.
  const int count = std::min(n, mode == 1 ? MAX_PLANE_ATOMS : MAX_CENTROID_ATOMS);
  list.assign(static_cast<std::size_t>(count), std::string(NAME_WIDTH, ' '));
  for (int i = 0; i < count; ++i) {
    std::string name;
    int ierr = 0;
    AFORMT_(text, start[static_cast<std::size_t>(i)], width[static_cast<std::size_t>(i)], name, ierr, 1);
    std::string& slot = list[static_cast<std::size_t>(i)];
    slot = column(name, NAME_WIDTH);
    if (CHECKHYDEXNAME(slot, labels) != 0) {
      mode = -1;
      return;
    }
  }
}

// Sums the coordinates of the atoms whose label matches a listed name, then divides by the number
// of names: x values of 0.1 and 0.3 give 0.2. An empty list skips the division and yields the
// origin.
Frac HYDEX_XYZ(const HydexPanelState& state, const RunModel& model) {
  Frac sum{};
  for (const std::string& name : state.centroid)
    for (std::size_t a = 0; a < model.labels.size(); ++a)
      if (model.labels[a] == xtalmath::trim(name))
        for (std::size_t k = 0; k < 3; ++k) sum[k] += model.atoms[a].xyz[k];
  if (!state.centroid.empty())
    for (double& v : sum) v /= static_cast<double>(state.centroid.size());
  return sum;
}

// The page must lie in 1 to PANEL_PAGES, since page - 1 indexes the per-page arrays.
LoadOutcome load_instruction(HydexPanelState& state, const RunModel& model) {
  state.result = 2;
  bool joint_loaded = false, search_loaded = false;
  for (const std::string& line : state.instructions) {
    joint_loaded = joint_loaded || line.rfind("HLOC", 0) == 0;
    search_loaded = search_loaded || is_search(line);
  }
  const int page = state.page;
  const auto p = static_cast<std::size_t>(page - 1);
  // Page PLOT adds two lines: the list must have room for both.
  const int needed = page == PLOT_PAGE ? 2 : 1;
  if (static_cast<int>(state.instructions.size()) + needed > MAX_INSTRUCTIONS) {
    SETHYDEXDEFAULTS1(state);
    return LoadOutcome::full;
  }
  // The plotting page keeps its entries after a refusal, so they can be corrected; the other pages
  // return to their defaults.
  const auto refuse = [&] {
    state.instruction_line.assign(INSTRUCTION_WIDTH, ' ');
    if (page != PLOT_PAGE) SETHYDEXDEFAULTS1(state);
    return LoadOutcome::refused;
  };
  const int n = names_on_page(page);
  std::array<std::string, 3>& names = state.names[p];
  int given = 0;
  if (page != PLOT_PAGE) {
    // This pass must finish before the pairwise test below, which can only recognise equal atoms
    // once the names are normalised.
    for (int j = 0; j < n; ++j)
      if (CHECKHYDEXNAME(names[static_cast<std::size_t>(j)], model.labels) != 0) return refuse();
    for (int j = 0; j < n; ++j)
      for (int k = j + 1; k < n; ++k)
        if (names[static_cast<std::size_t>(j)] == names[static_cast<std::size_t>(k)]) return refuse();
    // Search lines and HLOC lines exclude each other within one list: whichever kind is loaded
    // first bars the other.
    if ((page <= FACB_PAGE && joint_loaded) || (page > FACB_PAGE && search_loaded)) return refuse();
    given = n;
  } else {
    for (int j = 0; j < n; ++j) {
      std::string& name = names[static_cast<std::size_t>(j)];
      if (xtalmath::is_blank(name)) continue;
      if (CHECKHYDEXNAME(name, model.labels) != 0) return refuse();
      // With "C1", a blank and "C3", given ends at 2; the check below then finds the blank in the
      // second field and refuses.
      ++given;
    }
    // The PLOT line takes its N names from the first N fields: a blank among them, or no name at all,
    // would give a line the interpreter cannot read.
    for (int j = 0; j < given; ++j)
      if (xtalmath::is_blank(names[static_cast<std::size_t>(j)])) return refuse();
    // From 99.995 upwards F5.2 would round to 100.00, which needs six columns instead of five.
    if (given == 0 || state.plot_scale >= 99.995) return refuse();
    int mode = 1;
    HYDEX_PARSE(mode, state.plane_text, state, model.labels);
    if (mode < 0) return refuse();
    // A blank centroid text takes over the plane's text, so the centroid defaults to the plane
    // atoms. A blank plane text has already been refused by the parse above.
    if (xtalmath::is_blank(state.centroid_text)) overwrite(state.centroid_text, state.plane_text);
    mode = 2;
    HYDEX_PARSE(mode, state.centroid_text, state, model.labels);
    if (mode < 0) return refuse();
  }

  const std::array<double, 3>& d = state.distance[p];
  const std::array<double, 3>& s = state.sigma[p];
  const std::string form = site_forms[static_cast<std::size_t>(n - 1)];
  // The names (5 columns each), distances, sigmas and Max. PE functions of a search or joint refinement.
  const auto restraints = [&] {
    // For two names this gives 10 columns of names, 10 of distances, 10 of sigmas and 4 for the
    // function count, 34 in all. The reader depends on these positions, so the widths must not
    // change.
    std::string fields;
    for (int j = 0; j < n; ++j) fields += column(names[static_cast<std::size_t>(j)], 5);
    for (const std::array<double, 3>* values : {&d, &s})
      for (int j = 0; j < n; ++j) fields += number((*values)[static_cast<std::size_t>(j)], "(F5.2)");
    return fields + fortio::formatted(fortio::Format("(I4)"), state.max_functions);
  };
  std::string line;
  if (page <= FACB_PAGE) {
    line = form + "  " + restraints();
  } else if (page <= HLOC_F_PAGE) {
    line = "HLOC  ";
    for (double x : state.xyz[p]) line += number(x, "(F8.3)");
    line += " " + form + " " + restraints();
  } else {
    std::string plan = "PLAN  ";
    for (const std::string& name : state.plane) plan += column(name, 4) + " ";
    // The PLAN line has to precede its PLOT line, and the room check above has already counted
    // both.
    state.instructions.push_back(column(plan, INSTRUCTION_WIDTH));
    line = "PLOT  ";
    for (double x : HYDEX_XYZ(state, model)) line += number(x, "(F8.3)");
    line += " " + std::string(site_forms[static_cast<std::size_t>(given - 1)]) + " ";
    for (int j = 0; j < given; ++j) line += column(names[static_cast<std::size_t>(j)], 4) + " ";
    line += number(state.plot_scale, "(F5.2)");
    for (int j = 0; j < given; ++j) line += number(d[static_cast<std::size_t>(j)], "(F5.2)");
    for (int j = 0; j < given; ++j) line += number(s[static_cast<std::size_t>(j)], "(F5.2)");
  }
  // Padding comes before the search because the stored lines have full width; an unpadded line
  // would not match its twin.
  line = column(line, INSTRUCTION_WIDTH);
  if (std::find(state.instructions.begin(), state.instructions.end(), line) != state.instructions.end()) {
    state.instruction_line.assign(INSTRUCTION_WIDTH, ' ');
    SETHYDEXDEFAULTS1(state);
    return LoadOutcome::duplicate;
  }
  state.instructions.push_back(line);
  show(state);
  return LoadOutcome::loaded;
}

// Each line that does not start with HLOC gets its own GO line, while HLOC lines follow one
// another directly. One TERM line gives TERM, GO, END; two HLOC lines give HLOC, HLOC, END.
std::string hydex_ins_text(const std::vector<std::string>& instructions) {
  std::string text;
  const std::string go = column("GO", 80), end = column("END", 80);
  for (const std::string& line : instructions) {
    text += column(line, INSTRUCTION_WIDTH) + "\n";
    if (line.rfind("HLOC", 0) != 0) text += go + "\n";
  }
  return text + end + "\n";
}

}  // namespace orvex::hydex
