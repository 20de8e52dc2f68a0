#include "viewer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "geomcheck/mogul_results.hpp"
#include "gui/app.hpp"
#include "gui/start_words.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/locate.hpp"
#include "plotkit/pgplot.hpp"
#include "syskit/process.hpp"
#include "winkit/drawing.hpp"
#include "xtalmath/text.hpp"

namespace geomcheck {

namespace {

using namespace dlgkit;

constexpr std::array<std::string_view, 9> statistic_labels = {"Total hits",     "Mean",           "Minimum",
                                                              "Maximum",        "Median",         "Stand. dev.",
                                                              "Upper quartile", "Lower quartile", "Abs(Z-score)"};

// Each statistic's label takes the room of the longest with two characters to spare (a width counts average
// characters, and a label of capitals is wider than its count): the nine fields stand in one column.
constexpr int statistic_label_width =
    static_cast<int>(std::ranges::max(statistic_labels, {}, &std::string_view::size).size()) + 2;

// The torsion histogram's picture, in pixels, and the height of the numbers on its axes (the size of the
// window's text).
constexpr int histogram_width = 320, histogram_height = 235;
constexpr double label_pixels = 12.0;

// The statistics panel of the bonds or of the angles.
struct Display {
  std::array<std::string, 9> fields;
  int has_hits = 1;
  Display() { fields.fill(std::string(word_length, ' ')); }
};

struct View {
  MogulResults results;
  int bond_selection = 1, angle_selection = 1, torsion_selection = 1;
  int bond_count = 0, angle_count = 0, torsion_count = 0;
  Display bonds, angles;
  int torsion_has_hits = 1;
  std::string mogul;
  int region = 1;  // the histogram's handle, given to the region when it is made
};

// The display rule: the nine fields of the selected entry, "no hits " alone for one without hits.
template <std::size_t N>
void fill_display(Display& d, const std::vector<Entry<N>>& table, int selection, const Layout& layout) {
  d.fields.fill(std::string(word_length, ' '));
  d.has_hits = 1;
  if (selection < 1 || static_cast<std::size_t>(selection) > table.size()) {
    d.has_hits = 0;  // an empty list: nothing to show or examine
    return;
  }
  const Entry<N>& e = table[static_cast<std::size_t>(selection) - 1];
  if (e.word(layout.first_stat) == no_hits) {
    d.fields[0] = no_hits;
    d.has_hits = 0;
    return;
  }
  const auto z = z_score(e.word(layout.value), e.word(layout.first_stat + 1), e.word(layout.first_stat + 5));
  d.fields[8] = z ? z_text(*z) : xtalmath::padded("     n/a", word_length);
  for (std::size_t i = 0; i < 8; ++i) d.fields[i] = e.word(layout.first_stat + i);
}

gui::TextRef ref(std::string& s) { return {s.data(), s.size()}; }

int CB_FUNC1(View& v) {
  fill_display(v.bonds, v.results.bonds, v.bond_selection, bond_layout);
  return 1;
}
int CB_FUNC2(View& v) {
  fill_display(v.angles, v.results.angles, v.angle_selection, angle_layout);
  return 1;
}

// The selected torsion's distribution in 10-degree bins, with a red bar at the structure's value.
int CB_FUNC3(View& v) {
  const auto s = static_cast<std::size_t>(v.torsion_selection);
  const Torsion* t = s >= 1 && s <= v.results.torsions.size() ? &v.results.torsions[s - 1] : nullptr;
  v.torsion_has_hits = t && t->word(10) != no_hits ? 1 : 0;
  std::array<double, 18> counts{};
  double smallest = 1.0e6, largest = -1.0e6;
  if (v.torsion_has_hits) {
    for (std::size_t i = 0; i < 18; ++i) {
      // A bin that does not read counts as empty.
      counts[i] = number(t->word(15 + i)).value_or(0.0);
      smallest = std::min(smallest, counts[i]);
      largest = std::max(largest, counts[i]);
    }
    largest *= static_cast<double>(1.05f);
  }
  if (v.region) winkit::SELECTGRAPHICSOBJECT(v.region);
  plotkit::PGCWIN(histogram_width, histogram_height, 256);
  if (plotkit::PGOPEN("/CW2") <= 0) return 1;
  plotkit::PGSCR(0, 1, 1, 1);
  plotkit::PGSCR(1, 0, 0, 0);
  plotkit::PGERAS();
  // Without hits, or with every bin equal (no height to scale to), the region stays white.
  if (!v.torsion_has_hits || largest <= smallest) {
    plotkit::PGCLOS();
    return 1;
  }
  plotkit::PGSWIN(0, 180, smallest, largest);
  // PGPLOT's character height 1 is a fortieth of the plot's smaller side, which on a plot this small makes
  // the numbers of the axes 6 pixels high: they take the height of the window's own text instead, and the
  // viewport leaves them room (counts of four digits on the left, the angles below).
  plotkit::PGSCH(label_pixels / (std::min(histogram_width, histogram_height) / 40.0));
  plotkit::PGSVP(3.6 * label_pixels / histogram_width, 1 - 1.2 * label_pixels / histogram_width,
                 2.4 * label_pixels / histogram_height, 1 - 0.8 * label_pixels / histogram_height);
  plotkit::PGBBUF();
  plotkit::PGBOX("BCNTS", 0.0, 0, "BCNTSV", 0.0, 0);
  plotkit::PGSCI(4);
  for (int i = 1; i <= 18; ++i) plotkit::PGRECT(10.0 * i - 10, 10.0 * i, 0, counts[static_cast<std::size_t>(i) - 1]);
  plotkit::PGSCI(1);
  plotkit::PGSFS(2);
  for (int i = 1; i <= 18; ++i) plotkit::PGRECT(10.0 * i - 10, 10.0 * i, 0, counts[static_cast<std::size_t>(i) - 1]);
  const double value = std::abs(number(t->word(5)).value_or(0.0));
  plotkit::PGSCI(2);
  plotkit::PGSFS(1);
  plotkit::PGRECT(value, value + 1, 0, largest);
  plotkit::PGEBUF();
  plotkit::PGCLOS();
  return 1;
}

// Writes mogul_view.ins for the entry and starts Mogul on it without waiting.
int examine(View& v, std::string_view kind, std::vector<Word> references) {
  references.resize(4, " ");
  WRITEMOGULFILE("mogul_view.ins", kind,
                 std::vector<Word>(references.begin(), references.begin() + (kind == "BOND"    ? 2
                                                                             : kind == "ANGLE" ? 3
                                                                                               : 4)));
  if (v.mogul.empty()) {
    gui::message_box("Orvex Message",
                     "Program Mogul not available%nlInstall it and enter its path in the settings (orvex.ini, "
                     "SysExec(27)),%nlor put mogul on the PATH, to examine this entry in Mogul.",
                     gui::Icon::information, gui::Buttons::ok);
    return 2;
  }
  try {
    syskit::start_process(syskit::Command(v.mogul, {"-ins", "mogul_view.ins"}));
  } catch (const std::exception& e) {
    gui::message_box("Orvex Message", "Unable to start " + v.mogul + "%nl" + e.what(), gui::Icon::information,
                     gui::Buttons::ok);
  }
  return 2;
}

template <std::size_t N>
std::vector<Word> references_of(const std::vector<Entry<N>>& table, int selection, std::size_t n) {
  if (selection < 1 || static_cast<std::size_t>(selection) > table.size()) return {};
  const auto& e = table[static_cast<std::size_t>(selection) - 1];
  return std::vector<Word>(e.words.begin(), e.words.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string worst_text(const ZSummary& s) {
  std::string out;
  for (std::size_t i = 0; i < s.worst_labels.size(); ++i) {
    if (i > 0) out += '-';
    out += std::string(xtalmath::trim(s.worst_labels[i]));
  }
  return out.empty() ? "-" : out;
}

int BUTTON_FUNC4(View& v) {
  // Four decimals, as the Z-scores of the panels show them: a sum of them carries binary noise.
  const auto shown = [](double z) { return std::abs(z) < 1.0e9 ? std::round(z * 1.0e4) / 1.0e4 : z; };
  double bond_mean = shown(v.results.bond_summary.mean), bond_max = shown(v.results.bond_summary.largest);
  double angle_mean = shown(v.results.angle_summary.mean), angle_max = shown(v.results.angle_summary.largest);
  const std::string worst_bond = worst_text(v.results.bond_summary), worst_angle = worst_text(v.results.angle_summary);
  OVXWINDOWCAPTIONW("Summary Statistics");
  OVXDEFAULTFACEW();
  struct Block {
    const char* name;
    double* mean;
    double* largest;
    const char* for_what;
    const std::string* worst;
  };
  const Block blocks[] = {{"Bonds", &bond_mean, &bond_max, "for bond", &worst_bond},
                          {"Angles", &angle_mean, &angle_max, "for angle", &worst_angle}};
  for (const Block& b : blocks) {
    OVXOPENBOXW("scored,named_l", b.name);
    OVXWRITESTRINGW("Mean Z-score", 15, 0);
    OVXREADONLYREALW(*b.mean, 10);
    OVXFORMFEEDW();
    OVXWRITESTRINGW("Maximum Z-score", 15, 0);
    OVXREADONLYREALW(*b.largest, 10);
    OVXWRITESTRINGW(b.for_what, 6, 0);
    OVXWRITESTRINGW(*b.worst, std::max<int>(13, static_cast<int>(b.worst->size())), 0);
    OVXCLOSEBOXW();
    OVXFORMFEEDW();
    OVXNEWLINEW();
  }
  OVXCENTERW();
  OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  return 2;
}

// One statistics panel: its list, the nine fields and its "Examine in Mogul ..." button.
void geometry_panel(const char* name, int list_width, std::vector<std::string>& texts, int& count, int& selection,
                    Display& d, gui::Callback on_select, gui::Callback on_examine) {
  OVXOPENBOXW("depressed,named_l", name);
  OVXFONTNAMEW("Courier New");
  OVXLISTBOXEXW(list_width, 10, texts, count, selection, std::move(on_select));
  OVXDEFAULTFONTW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Statistics");
  for (std::size_t i = 0; i < 9; ++i) {
    OVXWRITESTRINGW(statistic_labels[i], statistic_label_width, 0);
    OVXREADONLYSTRINGW(ref(d.fields[i]), 8);
    OVXFORMFEEDW();
    if (i == 0 || i == 7) OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBUTTONEXW("Examine in Mogul ...", 15, 0, 1, 1, d.has_hits, std::move(on_examine));
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXMOVECONTROLW(-0.9);
  OVXWRITESTRINGW(" ", 1, 0);
  OVXCLOSEBOXW();
}

void run_window(View& v) {
  OVXWINDOWCAPTIONW("Mogul results");
  OVXMINIMIZEICONW("ccdc");
  OVXDEFAULTFACEW();
  OVXSTARTINGCALLBACKW([&v] { return CB_FUNC3(v); });
  geometry_panel(
      "Bonds", 20, v.results.bond_texts, v.bond_count, v.bond_selection, v.bonds, [&v] { return CB_FUNC1(v); },
      [&v] { return examine(v, "BOND", references_of(v.results.bonds, v.bond_selection, 2)); });
  geometry_panel(
      "Angles", 20, v.results.angle_texts, v.angle_count, v.angle_selection, v.angles, [&v] { return CB_FUNC2(v); },
      [&v] { return examine(v, "ANGLE", references_of(v.results.angles, v.angle_selection, 3)); });
  OVXOPENBOXW("depressed,named_l", "Torsions");
  OVXFONTNAMEW("Courier New");
  OVXLISTBOXEXW(30, 10, v.results.torsion_texts, v.torsion_count, v.torsion_selection, [&v] { return CB_FUNC3(v); });
  OVXDEFAULTFONTW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENGRAPHICSWINDOWW(histogram_width, histogram_height, "white", v.region);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBUTTONEXW("Examine in Mogul ...", 14, 0, 1, 1, v.torsion_has_hits,
               [&v] { return examine(v, "TORSION", references_of(v.results.torsions, v.torsion_selection, 4)); });
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXMOVECONTROLW(-0.9);
  OVXWRITESTRINGW(" ", 1, 0);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  int no_grey = 0;
  OVXBUTTONEXW("&Summary Statistics", 25, 0, 1, 0, no_grey, [&v] { return BUTTON_FUNC4(v); });
  OVXSPACEW();
  OVXBUTTONW("&Dismiss", 10, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// A fault of mogul.out: on standard error, and in a box where someone can see one.
void tell(const std::string& text) {
  std::cerr << "geomcheck: " << text << '\n';
  gui::ensure_application();
  if (!gui::unattended()) gui::message_box("Orvex Message", text, gui::Icon::warning, gui::Buttons::ok);
}

}  // namespace

std::string GETMOGULLOCATIONQ() {
  std::string configured;
  if (const char* home = std::getenv("ORVEXDIR"); home && *home) {
    std::ifstream ini(std::filesystem::path(home) / "orvex.ini");
    for (std::string line; std::getline(ini, line);) {
      if (!xtalmath::starts_with_nocase(line, "SysExec(27)=")) continue;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      configured = std::string(xtalmath::trim(line.substr(12)));
      break;
    }
  }
  if (!configured.empty())
    if (std::string found = orvex::installed_program(configured); !found.empty()) return found;
  return orvex::installed_program("mogul");
}

int GEOMCHECK() {
  View v;
  v.mogul = GETMOGULLOCATIONQ();
  auto results = read_mogul_out("mogul.out", std::cerr);
  if (!results) {
    std::error_code ec;
    gui::say_at_start("geomcheck", "geomcheck: no mogul.out in " + std::filesystem::current_path(ec).string() +
                                       ": geomcheck shows the results of a Mogul search that orvex32 ran in the "
                                       "structure folder; usage: geomcheck, in the folder of mogul.out, as Analyse > "
                                       "Mogul Check starts it");
    return 1;
  }
  if (results->empty()) {
    tell("mogul.out holds no bond, angle or torsion that can be read: there is nothing to show");
    return 1;
  }
  if (results->stopped_at > 0)
    tell("mogul.out line " + std::to_string(results->stopped_at) +
         " does not read as a Mogul result: the entries from there on are not shown");
  v.results = std::move(*results);
  v.bond_count = static_cast<int>(v.results.bonds.size());
  v.angle_count = static_cast<int>(v.results.angles.size());
  v.torsion_count = static_cast<int>(v.results.torsions.size());
  gui::ensure_application();
  if (gui::unattended()) {
    // The window would wait for a click nobody can give.
    std::cerr << "geomcheck: no display to show the results on (" << v.bond_count << " bonds, " << v.angle_count
              << " angles, " << v.torsion_count << " torsions read from mogul.out)\n";
    return 0;
  }
  fill_display(v.bonds, v.results.bonds, v.bond_selection, bond_layout);
  fill_display(v.angles, v.results.angles, v.angle_selection, angle_layout);
  run_window(v);
  return 0;
}

}  // namespace geomcheck
