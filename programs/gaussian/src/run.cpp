// One run of the program: faces.def and the reflection file are read in full before anything is
// written, and every output goes through a temporary file renamed into place, so a run that stops
// on bad input leaves the files of the previous run as they were.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "gaussian/gaussian.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/processors.hpp"

namespace gaussian {
namespace {

template <class... Ts>
std::string fmt(const char* format, const Ts&... values) {
  return fortio::formatted(fortio::Format(format), values...);
}

std::optional<std::string> slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string cif_item(const std::string& name, const std::string& value) {
  std::string line = name;
  line.resize(35, ' ');
  return line + value + "\n";
}

std::string cif_real(double v) { return trimmed(fmt("(F10.3)", v)); }

// F^2 and sigma in the layout's width, with fewer decimals as the values grow.
std::string intensity_fields(double f2, double sigma, bool shelx) {
  const float first = shelx ? 99999.99f : 1000000.0f, second = shelx ? 999999.9f : 10000000.0f;
  const auto big = [](double v, float limit) { return static_cast<float>(v) > limit; };
  if (!big(f2, first) && !big(sigma, first)) return fmt(shelx ? "(2F8.2)" : "(2F10.2)", f2, sigma);
  if (!big(f2, second) && !big(sigma, second)) return fmt(shelx ? "(2F8.1)" : "(2F10.1)", f2, sigma);
  return fmt(shelx ? "(2I8)" : "(2I10)", static_cast<long>(std::lround(f2)), static_cast<long>(std::lround(sigma)));
}

struct Reflection {
  std::array<int, 3> hkl{};
  double f2 = 0, sigma = 0;
  int batch = 0;
  xtalmath::Vec3 incident{}, diffracted{};
};

// What the three words of the command line name: the reflection file, the compound (the CIF's data
// block) and the layout, UNIMERGE or SHELX.
struct RunNames {
  std::string input_name, compound, mode, output_name;
  bool shelx = false;
};

RunNames run_names(const std::array<std::string, 3>& words) {
  RunNames n;
  n.input_name = trimmed(words[0]).empty() ? "import_hkl.unimerge" : trimmed(words[0]);
  n.compound = trimmed(words[1]).empty() ? "gaussian" : trimmed(words[1]);
  n.mode = words[2].empty() || trimmed(words[2]).empty() ? "UNIMERGE" : words[2];
  n.shelx = n.mode == "SHELX";
  n.output_name = n.mode == "UNIMERGE" ? "gaussian_hkl.unimerge" : "gaussian.hkl";
  return n;
}

std::string cif_head(const std::string& compound, const AbsorptionSettings& s) {
  std::string cif = "data_" + compound + "\n \n";
  cif += cif_item("_audit_creation_method", "'Orvex-Routine Gaussian'");
  cif += cif_item("_audit_creation_date", syskit::DATE());
  // The method the transmissions came from: a fixed grid of Gauss points where a GRID card asks for one,
  // else the analytical integration.
  if (s.fixed_grid) {
    cif += cif_item("_exptl_absorpt_correction_type", "gaussian");
    cif += "_exptl_absorpt_process_details\n;\n";
    cif += "   Numerical absorption correction by Gaussian integration over the crystal\n";
    cif += "   polyhedron bounded by the indexed faces (Busing & Levy, Acta Cryst. 10, 180, 1957)\n;\n";
  } else {
    cif += cif_item("_exptl_absorpt_correction_type", "analytical");
    cif += "_exptl_absorpt_process_details\n;\n";
    cif += "   Analytical absorption correction over the crystal polyhedron bounded by the\n";
    cif += "   indexed faces (de Meulenaer & Tompa, Acta Cryst. 19, 1014, 1965)\n;\n";
  }
  cif += cif_item("_exptl_absorpt_coefficient_mu", cif_real(s.mu / 10.0));
  return cif;
}

std::string percent_text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// What becomes of a GRID card with one number, the error it asks for: the analytical integration has none
// to reach, so no grid is laid out. Empty without such a card.
std::string precision_passed_over(const FacesCards& cards) {
  if (cards.precision_card.empty()) return {};
  return " The " + cards.precision_card + " card (faces.def line " + std::to_string(cards.precision_line) +
         ") asks for an error of at most " + percent_text(cards.settings.precision) +
         " percent:\n it is passed over, as the integration over the polyhedron is exact\n";
}

// The listing's head: mu, the faces, the grid and the cell.
std::string listing_head(const FacesCards& cards) {
  const AbsorptionSettings& s = cards.settings;
  const xtalmath::UnitCell& cell = cards.cell;
  std::string lst = " Gaussian absorption correction \n \n\n";
  lst += fmt("(A,F6.2,A)", " Linear absorption coefficient = ", s.mu, " cm-1") + "\n";
  lst += fmt("(A,I6,A)", " List first ", listed_reflections, " reflections") + "\n\n";
  lst += " Face  h   k   l    d(cms)\n\n";
  for (std::size_t i = 0; i < cards.faces.size(); ++i) {
    const orvex::CrystalFace& f = cards.faces[i];
    lst += fmt("(1X,I3,1X,3F4.0,F9.5)", static_cast<int>(i + 1), f.h, f.k, f.l, f.distance) + "\n";
  }
  lst += "\n";
  if (s.fixed_grid)
    lst += fmt("(A,I2,A,I2,A,I2,A)", " Fixed grid of ", s.fixed[0], " x ", s.fixed[1], " x ", s.fixed[2],
               " along a, b, and c") +
           "\n\n";
  else
    lst += " Analytical integration over the crystal polyhedron, exact to rounding: no grid\n" +
           precision_passed_over(cards) + "\n";
  lst += "\n          Cell dimensions \n";
  const auto angle = [](double c) { return std::acos(c) * 180.0 / std::acos(-1.0); };
  lst += fmt("(A,F10.3,A,F10.2)", " a = ", cell.a(), " alpha = ", angle(cell.cosines()[0])) + "\n";
  lst += fmt("(A,F10.3,A,F10.2)", " b = ", cell.b(), " beta  = ", angle(cell.cosines()[1])) + "\n";
  lst += fmt("(A,F10.3,A,F10.2)", " c = ", cell.c(), " gamma = ", angle(cell.cosines()[2])) + "\n";
  lst += fmt("(A,F10.3,A)", " Cell volume = ", cell.volume(), " cubic Angstroms ") + "\n\n";
  return lst;
}

// Why the faces of faces.def make no crystal, naming the face to mend with its line and card.
std::string shape_detail(const CrystalGrid& grid, const FacesCards& cards) {
  const auto named = [&](int face) {
    const std::size_t f = static_cast<std::size_t>(face);
    return "line " + std::to_string(cards.face_lines[f]) + " (" + cards.face_cards[f] + ")";
  };
  const auto mm = [](double cm) { return trimmed(fmt("(F10.3)", 10.0 * cm)); };
  const std::vector<int>& at = grid.faces_at_fault;
  if (at.empty())
    return grid.shape_fault == ShapeFault::limits
               ? "faces.def: the faces make " + grid.shape_words + ", more than the program takes"
               : "faces.def: the faces enclose no crystal (" + grid.shape_words + ")";
  const std::size_t first = static_cast<std::size_t>(at.front());
  std::string detail =
      "faces.def line " + std::to_string(cards.face_lines[first]) + ": " + cards.face_cards[first] + ": the face ";
  switch (grid.shape_fault) {
  case ShapeFault::twice: return detail + "is given twice: it is that of " + named(at[1]);
  case ShapeFault::behind:
    return detail + "lies outside the crystal, behind the parallel face of " + named(at[1]) + ", " +
           mm(cards.faces[static_cast<std::size_t>(at[1])].distance) + " mm from the centre against its " +
           mm(cards.faces[first].distance) + " mm";
  case ShapeFault::outside: return detail + "lies outside the crystal that the other faces enclose";
  case ShapeFault::corner_only:
    return detail + "touches the crystal that the other faces enclose at one corner only: it bounds no part of it";
  case ShapeFault::edge_only:
    return detail + "touches the crystal that the other faces enclose along one edge only: it bounds no part of it";
  default: break;
  }
  detail += "meets " + std::to_string(at.size() - 1) + " other faces in one corner of the crystal (";
  for (std::size_t i = 1; i < at.size(); ++i)
    detail += (i > 1 ? ", " : "lines ") + std::to_string(cards.face_lines[static_cast<std::size_t>(at[i])]);
  return detail + "), where a corner may lie on " + std::to_string(max_faces_at_vertex) + " faces at most";
}

// Why a run stops: the message number and what it is about.
struct Failure {
  int message = 0;
  std::string detail;
};

// The corrected reflections in the input's layout and in XD's, the listed reflections, and the
// figures of the run; `stopped` when too many reflections disagreed with the cell.
struct Corrections {
  std::string corrected, xd = "<CODEN>          F^2    NDAT   13\n", listed;
  double a_min = 100000, a_max = 0, a_sum = 0, worst = 0;
  int count = 0, flagged = 0;
  bool stopped = false;
  std::vector<std::string> notes;  // records left out (unreadable, I or sigma no number that fits), blank lines
  std::optional<Failure> failure;
};

// A record as read, with its line.
struct Read {
  Reflection r;
  std::array<double, 6> cosines{};
  long line = 0;
};

// The transmissions of a batch of records, worked out on several threads: each depends on its record
// alone, so that they come out the same on any number of threads.
void transmissions_of(const CrystalGrid& grid, const std::vector<Read>& batch, std::vector<Transmission>& out) {
  out.resize(batch.size());
  const auto some = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out[i] = transmission(grid, batch[i].r.incident, batch[i].r.diffracted);
  };
  // A thread is worth its start only for some hundreds of reflections.
  const std::size_t threads =
      std::clamp<std::size_t>(batch.size() / 256, 1, static_cast<std::size_t>(std::max(1, syskit::usable_cpus())));
  if (threads == 1) return some(0, batch.size());
  std::vector<std::thread> workers;
  const std::size_t share = (batch.size() + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t)
    workers.emplace_back(some, std::min(batch.size(), t * share), std::min(batch.size(), (t + 1) * share));
  some(0, std::min(batch.size(), share));
  for (std::thread& w : workers) w.join();
}

// What became of one record: corrected, or the run stops (on a failure, or on too many discrepancies).
enum class Step { corrected, failed, stopped };

Step correct_one(const Read& read, const Transmission& t, const RunNames& names, const xtalmath::UnitCell& cell,
                 const std::function<void(const std::string&)>& log, Corrections& k) {
  const bool shelx = names.shelx;
  const Reflection& r = read.r;
  const std::array<double, 6>& c = read.cosines;
  if (std::fabs(r.incident[0]) + std::fabs(r.incident[1]) + std::fabs(r.incident[2]) == 0) {
    k.failure = Failure{5, names.input_name + " line " + std::to_string(read.line) + " has no direction cosines"};
    return Step::failed;
  }
  if (t.message != 0) {
    k.failure = Failure{t.message, names.input_name + " line " + std::to_string(read.line) +
                                       (t.message == 5 ? ": its direction cosines give no direction of a beam"
                                                       : ": on its way through the crystal the beam falls below "
                                                         "exp(-300) of its strength; check the absorption "
                                                         "coefficient and the face distances of faces.def")};
    return Step::failed;
  }
  const double f2 = r.f2 / t.a, sigma = r.sigma / t.a;
  k.corrected += fmt(shelx ? "(3I4)" : "(3I5)", r.hkl[0], r.hkl[1], r.hkl[2]) + intensity_fields(f2, sigma, shelx) +
                 fmt(shelx ? "(I4,6F8.5)" : "(I5,6F9.5)", r.batch, c[0], c[1], c[2], c[3], c[4], c[5]) + "\n";
  const auto [d, e] = beam_plane_directions(cell, r.incident, r.diffracted);
  k.xd += fmt("(4I5)", r.hkl[0], r.hkl[1], r.hkl[2], r.batch) + intensity_fields(f2, sigma, false) +
          fmt("(F8.4,6F9.5)", t.tbar, d[0], d[1], d[2], e[0], e[1], e[2]) + "\n";
  ++k.count;
  if (k.count % 1000 == 0 && log)
    log(fmt("(A,I6,4X,3I5,2F10.1,I5)", "    NREF = ", k.count, r.hkl[0], r.hkl[1], r.hkl[2], f2, r.sigma, r.batch));
  k.a_min = std::min(k.a_min, t.a);
  k.a_max = std::max(k.a_max, t.a);
  k.a_sum += t.a;
  const ThetaCheck check = check_theta(cell, r.hkl, r.incident, r.diffracted);
  if (check.message != 0) {
    k.failure = Failure{check.message, "reflection " + fmt("(3I4)", r.hkl[0], r.hkl[1], r.hkl[2])};
    return Step::failed;
  }
  k.worst = std::max(k.worst, check.deviation);
  k.flagged += check.flag;
  const double f = std::sqrt(std::fabs(f2));
  const double sigma_f = 0.5 * r.sigma / std::max(f, 0.01);
  if (k.count <= listed_reflections || check.flag == 1)
    k.listed += fmt("(3I4,F10.2,F7.2,2F8.5,I5,3F10.3)", r.hkl[0], r.hkl[1], r.hkl[2], f, sigma_f, t.a, t.tbar,
                    check.flag, check.theta[0], check.theta[1], check.theta[2]) +
                "\n";
  if (k.flagged > max_flagged) {
    k.stopped = true;
    if (log) {
      log(" ");
      log(fmt("(3X,A,I3,A)", "More than ", max_flagged,
              " discrepancies between cell and direction cosines - stopping"));
    }
    return Step::stopped;
  }
  return Step::corrected;
}

Corrections correct_reflections(const std::string& hkl_text, const RunNames& names, const CrystalGrid& grid,
                                const xtalmath::UnitCell& cell, const std::function<void(const std::string&)>& log) {
  Corrections k;
  const bool shelx = names.shelx;
  // The file as every reader of the suite reads one of its layout: blank lines and records that cannot
  // be used passed over, a SHELX file to its end record, a UNIMERGE file to its end.
  orvex::HklReadOptions options;
  options.fields = orvex::HklFields::cosines;
  options.keeps_twin_groups = true;
  options.layout = shelx ? orvex::ReflectionLayout::shelx : orvex::ReflectionLayout::unimerge;
  std::istringstream in(hkl_text);
  orvex::HklRecordReader reader(in, names.input_name, hkl_text.size(), options);
  orvex::HklRecord record;
  orvex::HklLine kind = orvex::HklLine::record;
  // Every record is corrected and kept; but a line left out from among twin groups (HKLF 5) would break
  // the group it stood in, and such a file is refused.
  orvex::TwinGroups groups;
  // The records are read and corrected batch by batch, their transmissions side by side; what the reading
  // of a record refuses stops the run after the records before it, as it would one by one.
  constexpr std::size_t batch_size = 8192;
  std::vector<Read> batch;
  std::vector<Transmission> transmissions;
  for (bool more = true; more;) {
    batch.clear();
    std::exception_ptr refused;
    try {
      while (batch.size() < batch_size && (kind = reader.next(record)) == orvex::HklLine::record) {
        if (groups.add(reader)) groups.close(true);
        Read& read = batch.emplace_back();
        read.line = reader.line_number();
        read.r.hkl = {record.h, record.k, record.l};
        read.r.f2 = record.intensity;
        read.r.sigma = record.sigma;
        read.r.batch = record.batch;
        const std::array<double, 6>& c = read.cosines = record.cosines;
        read.r.incident = shelx ? xtalmath::Vec3{c[0], c[2], c[4]} : xtalmath::Vec3{c[0], c[1], c[2]};
        read.r.diffracted = shelx ? xtalmath::Vec3{c[1], c[3], c[5]} : xtalmath::Vec3{c[3], c[4], c[5]};
      }
    } catch (...) {
      refused = std::current_exception();
    }
    more = !refused && kind == orvex::HklLine::record;
    transmissions_of(grid, batch, transmissions);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Step step = correct_one(batch[i], transmissions[i], names, cell, log, k);
      if (step == Step::failed) return k;
      if (step == Step::stopped) break;
    }
    if (k.stopped) break;
    if (refused) std::rethrow_exception(refused);
  }
  if (!k.stopped) groups.finish(reader);
  k.notes = reader.notes();
  // The corrected file has the input's line ends; a SHELX one closes with its end record and what followed
  // the input's end record.
  if (shelx) k.corrected += "   0   0   0    0.00    0.00   0\n";
  k.corrected = orvex::with_line_ends(k.corrected, reader.line_end());
  if (shelx && !k.stopped && kind == orvex::HklLine::end_record) {
    std::ostringstream rest;
    reader.copy_rest(rest);
    k.corrected += rest.str();
  }
  return k;
}

}  // namespace

std::vector<std::string> missing_faces_lines() {
  // One sentence a line, as the box folds it once to its width.
  return {
      "gaussian is the Gaussian-integration absorption correction of Orvex. It corrects the reflections for the "
      "crystal whose faces faces.def gives, in the folder it is started in.",
      "Absorb > Numerical > RoduZede in Orvex writes faces.def in the project's folder, and Absorb > Numerical > "
      "GAUSSIAN starts gaussian there.",
      "The CCD panel (Data > Area Detectors > Process Data) has FACEPREP write it from the KappaCCD "
      "face-indexing file."};
}

RunOutcome run_gaussian(const std::filesystem::path& folder, const std::array<std::string, 3>& words,
                        const std::function<void(const std::string&)>& log) {
  RunOutcome result;
  const std::clock_t start = std::clock();
  const RunNames names = run_names(words);
  const std::string& input_name = names.input_name;

  const auto fail = [&](int message, std::string detail) {
    result.message = message;
    result.detail = std::move(detail);
    return result;
  };

  const std::optional<std::string> faces_text = slurp(folder / "faces.def");
  if (!faces_text) {
    std::error_code ec;
    if (std::filesystem::exists(folder / "faces.def", ec))
      return fail(1, "cannot read faces.def in " + folder.string());
    result.explanation = missing_faces_lines();
    return fail(1, "there is no faces.def in " + folder.string());
  }
  const std::optional<std::string> hkl_text = slurp(folder / input_name);
  if (!hkl_text) return fail(1, "cannot read " + input_name + " in " + folder.string());

  const FacesCards cards = read_faces_cards(*faces_text);
  if (cards.message != 0 && cards.placed) return fail(cards.message, cards.detail);
  if (cards.message != 0)
    return fail(cards.message, "faces.def" + (cards.line > 0 ? " line " + std::to_string(cards.line) : std::string()) +
                                   ": " + cards.detail);
  const xtalmath::UnitCell& cell = cards.cell;
  std::string cif = cif_head(names.compound, cards.settings);
  std::string lst = listing_head(cards);

  const CrystalGrid grid = build_grid(cell, cards.faces, cards.settings);
  if (grid.message == 2) return fail(2, shape_detail(grid, cards));
  if (grid.message == 6)
    return fail(6, "faces.def: the faces make " + grid.shape_words + ", more than the " + std::to_string(max_edges) +
                       " the program takes");
  if (grid.message == 4)
    return fail(4, "faces.def: the fixed grid of the GRID card lays more than " + std::to_string(max_grid_points) +
                       " points into the crystal; fewer along an axis keep within them");
  if (grid.message != 0) return fail(grid.message, "crystal shape or integration grid");
  lst += grid.listing;
  lst += "\n\n\n   h   k   l      Fobs    sig     a     Tbar    ierr      theta values \n\n";
  // The log window hears it too: the user who wrote the card looks there first.
  if (log && !cards.precision_card.empty()) {
    std::istringstream said(precision_passed_over(cards));
    for (std::string line; std::getline(said, line);) log(line);
  }

  Corrections k;
  try {
    k = correct_reflections(*hkl_text, names, grid, cell, log);
  } catch (const fortio::Error& e) {
    // A file of another layout: nothing is corrected.
    return fail(1, e.what());
  }
  if (k.failure) return fail(k.failure->message, k.failure->detail);
  lst += k.listed;
  if (!k.notes.empty()) {
    lst += "\n";
    for (const std::string& line : k.notes) {
      lst += " " + line + "\n";
      if (log) log(" " + line);
    }
  }
  const auto time_line = [&] {
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    return fmt("(/A,F8.3,A/)", " Maximum deviation of scattering vector = ", k.worst, " deg") +
           fmt("(A,F10.2,A)", " Absorption correction completed in ", seconds, " sec CPU time") + "\n";
  };
  // Nothing corrected: no listing, no reflection or CIF file that would claim a correction.
  if (k.count == 0 && !k.stopped) return fail(1, input_name + " holds no reflections");
  if (k.stopped) lst += time_line();
  if (k.count == 0) k.a_min = 0;
  const double scale = k.count > 0 ? std::sqrt(k.a_sum / k.count) : 0;
  lst += fmt("(//A,I6/)", " No. of reflections corrected = ", k.count) + "\n";
  lst += fmt("(A,2F8.5/)", " Range of transmission factors on Fsquared = ", k.a_min, k.a_max) + "\n";
  lst += fmt("(A,F8.5)", " Scale factor for Fobs = ", scale) + "\n";
  if (!k.stopped && k.flagged <= 100) lst += time_line();
  cif += cif_item("_exptl_absorpt_correction_T_min", cif_real(k.a_min));
  cif += cif_item("_exptl_absorpt_correction_T_max", cif_real(k.a_max));
  cif += cif_item("_diffrn_reflns_number", trimmed(fmt("(I10)", k.count)));

  try {
    if (k.stopped) {
      std::error_code ec;
      std::filesystem::remove(folder / names.output_name, ec);
    } else {
      syskit::write_file_atomic(folder / names.output_name, k.corrected);
    }
    syskit::write_file_atomic(folder / "gaussian.lst", lst);
    syskit::write_file_atomic(folder / "gaussian_hkl.xd", k.xd);
  } catch (const std::exception& e) {
    return fail(1, e.what());
  }
  try {
    syskit::write_file_atomic(folder / "gaussian.cif", cif);
  } catch (const std::exception&) {
    // The CIF fragment is a convenience; its loss does not spoil the corrected reflections.
  }
  result.corrected = k.count;
  result.flagged = k.flagged;
  result.a_min = k.a_min;
  result.a_max = k.a_max;
  result.input = input_name;
  result.output = names.output_name;
  result.stopped = k.stopped;
  result.notes = k.notes;
  return result;
}

}  // namespace gaussian
