/*
 * Executes a small instruction language that looks for hydrogen positions at the minima of a
 * potential field, writes them to a .res file and asks for contour plots. run_instructions builds
 * an Interpreter from a RunModel; its run method works in passes, in which the read_ methods store
 * what the lines ask for and a word such as GO or EXIT, or the end of the text, makes the pass act
 * on it. Located holes gather in holes_ until result_stage lists and writes them, ahead of a plot
 * or at the end. Labels and atoms are parallel arrays, and lookups by name need the labels in the
 * form normalised_name gives.
 */
#include "orvex/hydex/interpreter.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "fortio/format.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex::hydex {

namespace {

using xtalmath::el;

constexpr double degrees = 3.1415927 / 180.0;

template <class... Args>
std::string formatted(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

// The acting words; every other word, SHELX instructions included, is handled as unknown.
enum class Word { none, titl, cell, term, edge, facb, parm, fvar, exit, end_plus, go, hloc, plan, plot, cont, menu };

// Compares whole four-character keywords, so the caller must pass them in upper case and padded:
// "GO" without its two blanks would be none. TITL, CELL, PARM, FVAR and MENU are listed so that
// run passes over them silently instead of reporting them as ignored.
Word word_of(std::string_view keyword) {
  static constexpr std::pair<std::string_view, Word> table[] = {
      {"TITL", Word::titl}, {"CELL", Word::cell}, {"TERM", Word::term}, {"EDGE", Word::edge},     {"FACB", Word::facb},
      {"PARM", Word::parm}, {"FVAR", Word::fvar}, {"EXIT", Word::exit}, {"END+", Word::end_plus}, {"GO  ", Word::go},
      {"HLOC", Word::hloc}, {"PLAN", Word::plan}, {"PLOT", Word::plot}, {"CONT", Word::cont},     {"MENU", Word::menu}};
  for (const auto& [text, word] : table)
    if (keyword == text) return word;
  return Word::none;
}

// The fields of one instruction line; field 1 is the keyword.
struct Fields {
  // A view, so the parsed text must stay alive and unchanged while the fields are in use;
  // read_plot makes its own copy for this reason.
  std::string_view line;
  int count = 0;
  FieldColumns start{}, width{};
  explicit Fields(std::string_view text) : line(text) { PARSE_(line, count, start, width); }
  int arguments() const { return count - 1; }
  // Fields count from 1, the column arrays from 0. A field that cannot be read comes back empty,
  // which site_kind_of turns into 0.
  std::string text(int i) const {
    std::string t;
    int ierr = 0;
    AFORMT_(line, start[static_cast<std::size_t>(i - 1)], width[static_cast<std::size_t>(i - 1)], t, ierr, 1);
    return ierr == 0 ? t : std::string();
  }
  // A field that cannot be read leaves `value` as it was: a Max. PE functions of 0 would stop every search.
  bool real(int i, double& value) const {
    int ierr = 0;
    double read = 0;
    FFORMT_(line, start[static_cast<std::size_t>(i - 1)], width[static_cast<std::size_t>(i - 1)], read, ierr, 1);
    if (ierr == 0) value = read;
    return ierr == 0;
  }
  bool integer(int i, int& value) const {
    int ierr = 0;
    int read = 0;
    IFORMT_(line, start[static_cast<std::size_t>(i - 1)], width[static_cast<std::size_t>(i - 1)], read, ierr, 1);
    if (ierr == 0) value = read;
    return ierr == 0;
  }
  bool present(int i) const { return i <= count; }
};

// The result is also the number of bonded atoms, and callers use it to work out where the later
// fields of the line stand. 0 means no site word.
int site_kind_of(std::string_view word) {
  const std::string w = xtalmath::upper(word.substr(0, std::min<std::size_t>(4, word.size())));
  return w == "TERM" ? 1 : w == "EDGE" ? 2 : w == "FACB" ? 3 : 0;
}

class Interpreter {
 public:
  // The settings, files and output are held by reference and must outlive the interpreter. The two
  // callbacks capture this, so the object must not be copied or moved once it is built.
  Interpreter(const RunModel& model, const RunSettings& settings, const RunFiles& files, const RunOutput& out)
      : settings_(settings),
        files_(files),
        out_(out),
        labels_(model.labels),
        sfac_names_(model.sfac_names),
        field_{Metric(model.cell), {}, model.atoms},
        cell_(model.cell) {
    // Slot numbers count from 1, so slot s stands at slots[s - 1].
    field_.slots[HYDROGEN_SLOT - 1] = PairPotential{6600.0, 4.08, 49.2, 0, 0.43};
    search_out_.listing = [this](const std::string& l) { out_.listing(l); };
    search_out_.both = [this](const std::string& l) { both(l); };
  }

  RunResult run(std::string_view instructions);

 private:
  void both(const std::string& line) {
    out_.listing(line);
    out_.window(line);
  }
  void incorrect(std::string_view keyword) {
    out_.window(formatted("(5X,' ** Incorrect ',2X,A4,' instruction')", std::string(keyword)));
  }

  // The atom of that name in the table, or -1 after the message box.
  int atom_named(const std::string& field_text) {
    // The typed name is brought into the form of the stored labels first, so case does not matter.
    // With duplicate labels the first atom is taken.
    const std::string name = normalised_name(field_text);
    for (std::size_t i = 0; i < labels_.size(); ++i)
      if (labels_[i] == name) return static_cast<int>(i);
    out_.message("Atom " + name + " not found in .INS file");
    return -1;
  }

  void read_site(const Fields& f, int kind, std::string_view keyword);
  void read_hloc(const Fields& f, std::string_view keyword);
  void read_plan(const Fields& f);
  void read_plot(const Fields& f, std::string_view keyword);
  void read_cont(const Fields& f, std::string_view keyword);
  // Reads distances and sigmas of `n` bonded atoms from field `first` on: an absent distance takes the one
  // before (the first `d0`), an absent sigma the given one before it, else its value in `s0`. false at an
  // unreadable number.
  bool read_restraints(const Fields& f, int first, int n, double d0, const std::array<double, 3>& s0,
                       SiteRequest& r) const;

  // false when the run must stop here (`end_` says why).
  bool result_stage(int joint_count);
  void draw_pending_plot();

  const RunSettings& settings_;
  const RunFiles& files_;
  const RunOutput& out_;
  SearchOutput search_out_;
  std::vector<std::string> labels_;
  std::vector<std::string> sfac_names_;
  PotentialField field_;
  xtalmath::UnitCell cell_;
  // Once a TERM, EDGE or FACB line has set it, the value holds for later passes as well, the joint
  // refinement of HLOC sites included.
  int max_functions_ = DEFAULT_MAX_FUNCTIONS;
  int line_count_ = 0;
  ContourSettings contours_;
  PlotOrientation orientation_;
  std::optional<PlotRequest> plot_;
  // Site set-up of the current reading pass.
  int kind_ = 0;
  SiteRequest site_;
  // Not cleared between passes. Entry k belongs to the atom that read_hloc appended to
  // field_.atoms under the label Hl and the number k + 1.
  std::vector<SiteRequest> hloc_;
  std::vector<Hole> holes_;  // located and not yet written
  RunResult result_;
};

bool Interpreter::read_restraints(const Fields& f, int first, int n, double d0, const std::array<double, 3>& s0,
                                  SiteRequest& r) const {
  // i runs on from the distances into the sigmas, so a sigma can be given only behind all n
  // distances. For EDGE with 1.8 alone the targets are 1.8 and 1.8 and both sigmas come from s0;
  // with 1.8 1.9 0.1 both sigmas are 0.1.
  int i = first;
  double d = d0;
  for (int j = 0; j < n; ++j, ++i) {
    if (f.present(i) && !f.real(i, d)) return false;
    r.target[static_cast<std::size_t>(j)] = d;
  }
  bool given = false;
  for (int j = 0; j < n; ++j, ++i) {
    // given turns true in an earlier round of this loop at the soonest, so j - 1 is never negative
    // here.
    double s = given ? r.sigma[static_cast<std::size_t>(j - 1)] : s0[static_cast<std::size_t>(j)];
    if (f.present(i)) {
      if (!f.real(i, s)) return false;
      given = true;
    }
    r.sigma[static_cast<std::size_t>(j)] = s;
  }
  return true;
}

// Sets up the site that run searches at the end of the pass; kind is also the number of bonded
// atoms. kind_ is cleared first and set last, so a bad line cancels a site named earlier in the
// same pass as well. If an atom is not found, site_ keeps its former content.
void Interpreter::read_site(const Fields& f, int kind, std::string_view keyword) {
  if (f.arguments() < kind) {
    incorrect(keyword);
    kind_ = 0;
    return;
  }
  kind_ = 0;
  // Work goes on in a copy, because read_restraints takes its default sigmas from site_ while it
  // writes into the request.
  SiteRequest request = site_;
  request.kind = kind;
  for (int j = 0; j < kind; ++j) {
    const int atom = atom_named(f.text(2 + j));
    if (atom < 0) return;
    request.bonded[static_cast<std::size_t>(j)] = atom;
  }
  const double d0 = kind == 1 ? 1.60 : kind == 2 ? 1.85 : 1.95;
  // An s not given keeps the one of the pass. A number that cannot be read ends the line: the values
  // read before it stay for the lines after, but nothing is searched.
  const bool readable = read_restraints(f, 2 + kind, kind, d0, site_.sigma, request);
  // Behind the keyword stand kind names, kind distances and kind sigmas, so the function limit is
  // field 5 for TERM, 8 for EDGE and 11 for FACB.
  const int last = 2 + 3 * kind;
  const bool complete = readable && (!f.present(last) || f.integer(last, max_functions_));
  site_ = request;
  kind_ = complete ? kind : 0;
}

// The line gives x, y, z, a site word, n names, n distances and n sigmas. A line that fails
// changes nothing, as the three arrays grow only after all of it has been read.
void Interpreter::read_hloc(const Fields& f, std::string_view keyword) {
  const int n = f.arguments() >= 4 ? site_kind_of(f.text(5)) : 0;
  if (f.arguments() < 5 || n == 0 || f.arguments() < n + 4 || static_cast<int>(hloc_.size()) >= MAX_HLOC ||
      static_cast<int>(field_.atoms.size()) >= MAX_ATOMS_FOR_HLOC) {
    incorrect(keyword);
    return;
  }
  Frac xyz{};
  for (int i = 0; i < 3; ++i)
    if (!f.real(2 + i, xyz[static_cast<std::size_t>(i)])) return;
  SiteRequest request;
  request.kind = n;
  for (int j = 0; j < n; ++j) {
    const int atom = atom_named(f.text(6 + j));
    if (atom < 0) return;
    request.bonded[static_cast<std::size_t>(j)] = atom;
  }
  if (!read_restraints(f, 6 + n, n, 1.85, {0.05, 0.05, 0.05}, request)) return;
  // Atoms and labels must grow together, since an index found in labels_ is used in field_.atoms.
  // The new label has the form of normalised_name, so later lines can name this atom too.
  field_.atoms.push_back({xyz, HYDROGEN_SLOT});
  hloc_.push_back(request);
  labels_.push_back(formatted("('Hl',I2.2)", static_cast<int>(hloc_.size())));
}

void Interpreter::read_plan(const Fields& f) {
  if (f.arguments() < 3) {
    incorrect("PLAN");
    return;
  }
  // Names that are no atom of the model take no part in the plane.
  std::vector<Frac> positions;
  // Field 1 is the keyword, so the names start at 2.
  for (int i = 2; i <= std::min(f.count, MAX_CARD_FIELDS); ++i) {
    const std::string name = normalised_name(f.text(i));
    for (std::size_t a = 0; a < labels_.size(); ++a)
      if (labels_[a] == name) {
        positions.push_back(field_.atoms[a].xyz);
        break;
      }
  }
  PlotOrientation orientation;
  if (!best_plane(cell_, positions, orientation)) {
    incorrect("PLAN");
    return;
  }
  orientation_ = orientation;
  xtalmath::Mat3 pt{}, q{};
  xtalmath::LIB1_MT(orientation_.p, pt);
  xtalmath::LIB1_MM(pt, orthogonalisation(cell_), q);
  // Expansion along the first row. contour_map forms the same product from the orientation and
  // needs its inverse to turn plot positions into fractions.
  const double det = el(q, 1, 1) * (el(q, 2, 2) * el(q, 3, 3) - el(q, 2, 3) * el(q, 3, 2)) -
                     el(q, 1, 2) * (el(q, 2, 1) * el(q, 3, 3) - el(q, 2, 3) * el(q, 3, 1)) +
                     el(q, 1, 3) * (el(q, 2, 1) * el(q, 3, 2) - el(q, 2, 2) * el(q, 3, 1));
  if (std::abs(det) <= 1.0e-6) {
    out_.window(std::string(10, ' ') + " Determinant of matrix is zero");
    out_.window("");
    out_.window("");
    incorrect("PLAN");
  }
}

// Fills a request that waits in plot_ until the pass ends. The fields are the centre, a site word,
// n names, the scale, then n distances and n sigmas; for EDGE the names are fields 6 and 7 and the
// scale is field 8.
void Interpreter::read_plot(const Fields& f, std::string_view keyword) {
  if (f.arguments() < 5) {
    incorrect(keyword);
    return;
  }
  // From here on a faulty line also drops the plot that was waiting before it.
  plot_.reset();
  const int n = site_kind_of(f.text(5));
  if (n == 0 || f.arguments() < n + 4) {
    incorrect(keyword);
    return;
  }
  PlotRequest request;
  for (int i = 0; i < 3; ++i)
    if (!f.real(2 + i, request.centre[static_cast<std::size_t>(i)])) return;
  SiteRequest bonded;
  bonded.kind = n;
  for (int j = 0; j < n; ++j) {
    const int atom = atom_named(f.text(6 + j));
    if (atom < 0) {
      incorrect(keyword);
      return;
    }
    bonded.bonded[static_cast<std::size_t>(j)] = atom;
  }
  const int scale_field = 6 + n;
  if (f.present(scale_field) && !f.real(scale_field, request.scale)) return;
  if (!read_restraints(f, scale_field + 1, n, 1.85, {0.05, 0.05, 0.05}, bonded)) return;
  request.site.kind = n;
  request.site.target = bonded.target;
  request.site.sigma = bonded.sigma;
  // The bonded atoms come first, in the order of target and sigma, and the other atoms follow once
  // each in table order.
  request.site.neighbours.assign(bonded.bonded.begin(), bonded.bonded.begin() + n);
  for (int i = 0; i < static_cast<int>(field_.atoms.size()); ++i)
    if (std::find(request.site.neighbours.begin(), request.site.neighbours.end(), i) == request.site.neighbours.end())
      request.site.neighbours.push_back(i);
  // The orientation is fixed now, so PLAN must stand before PLOT. Contour levels are taken when
  // the plot is drawn, so CONT may follow it within the pass.
  request.orientation = orientation_;
  request.line = std::string(f.line);
  plot_ = std::move(request);
}

// Fields are the number of levels, the value above which lines are dashed, and the levels: with
// CONT 3 15 10 20 30 the level 10 is solid, 20 and 30 dashed. A count that is not a number clears
// the levels, so later plots show no contours. The settings are replaced only when the whole line
// could be read.
void Interpreter::read_cont(const Fields& f, std::string_view keyword) {
  if (f.arguments() < 3) {
    incorrect(keyword);
    return;
  }
  int n = 0;
  if (!f.integer(2, n)) {
    contours_.levels.clear();
    return;
  }
  if (n < 1 || n > MAX_CONTOUR_LEVELS || f.arguments() < n + 2) {
    incorrect(keyword);
    return;
  }
  ContourSettings settings;
  settings.levels.assign(static_cast<std::size_t>(n), 0.0);
  if (!f.real(3, settings.dashed_above)) return;
  for (int i = 0; i < n; ++i)
    if (!f.real(4 + i, settings.levels[static_cast<std::size_t>(i)])) return;
  contours_ = settings;
}

bool Interpreter::result_stage(int joint_count) {
  if (holes_.empty()) return true;
  list_holes(field_, labels_, holes_, joint_count, search_out_);
  if (joint_count > 0) return false;
  try {
    std::filesystem::path backup;
    const int written = append_holes_to_res(files_.ins, files_.res, holes_, settings_.pe_cutoff,
                                            hydrogen_type(sfac_names_), search_out_, &backup);
    result_.written += written;
    if (!backup.empty()) result_.backup = backup;
    if (written > 0) {
      both("");
      for (const std::string& line : hydrogen_caveat_lines(written, files_.res.filename().string()))
        both("     " + line);
    }
  } catch (const std::exception& e) {
    out_.message(std::string("The .res file could not be written: ") + e.what());
    result_.end = RunEnd::res_not_written;
    return false;
  }
  // Emptied after a successful write, so that the next stage does not append the same atoms again.
  holes_.clear();
  return true;
}

// Contours and line count are filled in here, which gives the plot their state at the end of the
// pass. The request is dropped afterwards even if no plot callback is set.
void Interpreter::draw_pending_plot() {
  if (!plot_) return;
  plot_->contours = contours_;
  plot_->line_count = line_count_;
  if (out_.plot) out_.plot(field_, labels_, *plot_, settings_);
  plot_.reset();
}

// The outer loop is one pass per turn, the inner one reads lines until a word starts the work. The
// instruction file is removed when the run gets to its end, after HLOC work or when sites are not
// close; an unknown element, a failed write or too many holes return earlier and leave it in
// place.
RunResult Interpreter::run(std::string_view instructions) {
  std::string unknown;
  if (!fill_element_slots(
          field_.slots, sfac_names_, [this](const std::string& l) { both(l); }, unknown)) {
    out_.message("Unrecognised element :" + unknown);
    result_.end = RunEnd::unknown_element;
    return result_;
  }
  std::istringstream in{std::string(instructions)};
  bool more = true;
  while (more) {
    // A site and its sigmas last for one pass. Within it, a second TERM, EDGE or FACB line
    // inherits the sigmas of the one before.
    kind_ = 0;
    site_.sigma = {0.05, 0.05, 0.05};
    std::string keyword;
    bool go_on = false;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 160) line.resize(160);
      if (xtalmath::is_blank(line)) continue;
      // Blank lines are not counted, while unknown instructions are.
      ++line_count_;
      const Fields f(line);
      int ierr = 0;
      std::string first;
      AFORMT_(line, f.start[0], f.width[0], first, ierr, 1);
      if (ierr != 0 || f.count == 0) continue;
      // Cut or padded to four characters, the form word_of compares: "plot" becomes "PLOT" and
      // "go" becomes "GO" with two blanks.
      keyword = xtalmath::padded(
          xtalmath::upper(std::string_view(first).substr(0, std::min<std::size_t>(4, first.size()))), 4);
      const Word word = word_of(keyword);
      bool runs = false;
      switch (word) {
      case Word::term: read_site(f, 1, keyword); break;
      case Word::edge: read_site(f, 2, keyword); break;
      case Word::facb: read_site(f, 3, keyword); break;
      case Word::hloc: read_hloc(f, keyword); break;
      case Word::plan: read_plan(f); break;
      case Word::plot: read_plot(f, keyword); break;
      case Word::cont: read_cont(f, keyword); break;
      case Word::exit: runs = true; break;
      case Word::end_plus:
      case Word::go: runs = go_on = true; break;
      case Word::none:
        // END+ was already matched as a word of its own, so what begins with END here closes the
        // run, as STOP does.
        if (keyword == "HARD")
          out_.window("   Not yet implemented");
        else if (keyword.rfind("END", 0) == 0 || keyword == "STOP")
          runs = true;
        else
          out_.window(formatted("(5X,'**  Instruction ',A,' ignored')", keyword));
        break;
      default: break;
      }
      if (runs) break;
    }
    // EXIT, END, STOP and the end of the text make this the last pass, but the work it has
    // gathered is still done below.
    if (!go_on) more = false;
    // A pass does one job at most: a plot goes before HLOC sites, and those before a single
    // search. Holes from earlier passes are written before the plot is drawn.
    if (plot_) {
      if (!holes_.empty() && !result_stage(0)) return result_;
      draw_pending_plot();
    } else if (!hloc_.empty()) {
      // HLOC work ends the run either way: sites that are not close stop it, and the others are
      // listed without being written to the .res file.
      const CorefineResult joint = corefine(field_, hloc_, max_functions_, search_out_);
      if (joint.not_close > 0) {
        syskit::remove_file(files_.instructions);
        result_.end = RunEnd::not_close;
        return result_;
      }
      holes_ = joint.holes;
      result_stage(static_cast<int>(hloc_.size()));
      syskit::remove_file(files_.instructions);
      return result_;
    } else if (kind_ != 0) {
      // Holes add up over passes joined by GO or END+; the number already held goes into the
      // search, and the new ones are appended behind them.
      site_.kind = kind_;
      const SearchResult found =
          search_site(field_, labels_, site_, max_functions_, static_cast<int>(holes_.size()), search_out_);
      holes_.insert(holes_.end(), found.holes.begin(), found.holes.end());
      if (found.too_many_holes) {
        result_.end = RunEnd::too_many_holes;
        return result_;
      }
      // The count shown is that of this search alone, not of all holes waiting.
      if (!holes_.empty() && keyword != "EXIT") {
        both("");
        both(formatted("(5X,I4,' unique H-atom position(s) located')", static_cast<int>(found.holes.size())));
      }
    }
  }
  if (!result_stage(0)) return result_;
  draw_pending_plot();
  syskit::remove_file(files_.instructions);
  return result_;
}

}  // namespace

// Takes the first 8 characters, trims them and gives upper case with a lower second character:
// "CL1" becomes "Cl1", while "C1" stays as it is. Labels and typed names must both pass through
// it, as they are compared exactly.
std::string normalised_name(std::string_view name) {
  std::string n = xtalmath::upper(xtalmath::trim(name.substr(0, std::min<std::size_t>(8, name.size()))));
  if (n.size() > 1) n[1] = xtalmath::to_lower(n[1]);
  return n;
}

RunModel run_model_of(const StructureModel& model) {
  RunModel run;
  run.cell = model.cell;
  for (int t = 0; t < model.sfac_count; ++t) run.sfac_names.push_back(model.sfac_names[static_cast<std::size_t>(t)]);
  for (int i = 0; i < model.atom_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    run.labels.push_back(normalised_name(model.labels[k]));
    // Slots index an array from 1 to ELEMENT_SLOTS, so a type outside that range is pulled to the
    // nearest end.
    run.atoms.push_back({model.xyz[k], std::clamp(model.atom_type[k], 1, ELEMENT_SLOTS)});
  }
  return run;
}

// Gives the fractional to Cartesian matrix with c along Z and b in the YZ plane, lower triangular
// like the one in ideal.cpp. A right-angled cell of 10, 12, 15 gives very nearly those three
// numbers on the diagonal and zeros elsewhere.
xtalmath::Mat3 orthogonalisation(const xtalmath::UnitCell& cell) {
  const double ca = std::cos(cell.alpha() * degrees), cb = std::cos(cell.beta() * degrees),
               cg = std::cos(cell.gamma() * degrees);
  const double sa = std::sin(cell.alpha() * degrees), sb = std::sin(cell.beta() * degrees);
  const double cgs = (ca * cb - cg) / (sa * sb);
  // Clamped because rounding can push the difference slightly below zero, and the root would then
  // be NaN.
  const double sgs = std::sqrt(std::max(0.0, 1 - cgs * cgs));
  xtalmath::Mat3 o{};
  el(o, 1, 1) = cell.a() * sb * sgs;
  el(o, 2, 1) = -cell.a() * sb * cgs;
  el(o, 2, 2) = cell.b() * sa;
  el(o, 3, 1) = cell.a() * cb;
  el(o, 3, 2) = cell.b() * ca;
  el(o, 3, 3) = cell.c();
  return o;
}

// Finds the axes of the atoms' scatter about their centroid, with the atoms weighted equally. It
// works in Cartesian space, because distances in fractions of a skew cell would distort the plane.
// With fewer than three positions it returns false and leaves out untouched.
bool best_plane(const xtalmath::UnitCell& cell, const std::vector<Frac>& positions, PlotOrientation& out) {
  if (positions.size() < 3) return false;
  const xtalmath::Mat3 o = orthogonalisation(cell);
  std::vector<xtalmath::Vec3> c(positions.size());
  xtalmath::Vec3 centroid{};
  for (std::size_t i = 0; i < positions.size(); ++i) {
    xtalmath::LIB1_MV(o, positions[i], c[i]);
    for (int k = 0; k < 3; ++k)
      centroid[static_cast<std::size_t>(k)] +=
          c[i][static_cast<std::size_t>(k)] / static_cast<double>(positions.size());
  }
  std::array<double, 6> packed{};  // upper triangle by columns: 11, 12, 22, 13, 23, 33
  for (const xtalmath::Vec3& p : c) {
    const double d0 = p[0] - centroid[0], d1 = p[1] - centroid[1], d2 = p[2] - centroid[2];
    packed[0] += d0 * d0;
    packed[1] += d0 * d1;
    packed[2] += d1 * d1;
    packed[3] += d0 * d2;
    packed[4] += d1 * d2;
    packed[5] += d2 * d2;
  }
  xtalmath::Mat3 r{};
  // The eigenvectors of the scatter matrix become p. Users of the orientation transpose p first,
  // so a column of p acts as one axis of the plot.
  xtalmath::EIGEN(packed, r, 3, 0);
  out.p = r;
  return true;
}

// Returns exactly two lines: result_stage sends them to the listing and window, and
// run_instructions joins them into one message by index.
std::vector<std::string> hydrogen_caveat_lines(int written, const std::string& res_name) {
  return {"DODUVU wrote " + std::to_string(written) + (written == 1 ? " H atom" : " H atoms") + " into " + res_name +
              " at the minima of its potential alone: check each position (its bond length and angles, a difference "
              "map) before refining it.",
          "Symmetry equivalents are not searched: a site's neighbours are the atoms of the model as listed, so a "
          "ligand that is only a symmetry image of a listed atom (about a metal on a special position) is left out."};
}

RunResult run_instructions(const RunModel& model, std::string_view instructions, const RunSettings& settings,
                           const RunFiles& files, const RunOutput& out) {
  Interpreter interpreter(model, settings, files, out);
  const RunResult result = interpreter.run(instructions);
  // Once per run, where the user reads it: the listing says it at each stage that wrote atoms.
  if (result.written > 0 && out.message) {
    const auto lines = hydrogen_caveat_lines(result.written, files.res.filename().string());
    out.message(lines[0] + "%nl" + lines[1]);
  }
  return result;
}

}  // namespace orvex::hydex
