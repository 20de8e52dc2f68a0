/*
 * Turns the directives and the stored reflections into lists of phase relationships. INVAR drives
 * the work: DIRINV fills the settings, load_selection reads the structure file, INPT9 picks strong
 * and weak reflections, and STRIP9, NEGQ and P10N form the relationships that are written back as
 * numbered lists. One InvariantSelection passes through these steps and several of them change it,
 * so their order matters. In particular, the psi-e pass selects the reflections anew and therefore
 * comes after the other classes.
 */
#include "wkob92/invariants.hpp"

#include "wkob92/listing_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "wkob92/cards.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/job.hpp"
#include "wkob92/free_vector_estimates.hpp"
#include "wkob92/quartets.hpp"
#include "wkob92/triplets.hpp"

namespace wkob92 {

namespace {

std::string line80(const std::string& line) {
  std::string s = line.substr(0, std::min<std::size_t>(line.size(), 80));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// E is rounded to hundredths, so 1.234 becomes 123. The low 15 bits of the phase word hold the
// code in the lowest five and the phase above them: 2885 = 90 * 32 + 5 gives phase 90 and code 5.
// A code outside 1 to 13 is replaced by 1.
SelectedReflection select(const Reflection& r) {
  SelectedReflection s;
  s.hkl = r.hkl;
  s.e100 = static_cast<int>(100.0f * r.key + 0.5f);
  const int word = r.phase_word % 32768;
  s.phase = (word / 32) % 360;
  s.code = word % 32;
  if (s.code < 1 || s.code > 13) s.code = 1;
  return s;
}

// The order has to match the class constants that index the counts, since list_relationship_counts
// pairs the two by position.
constexpr const char* class_names[relationship_classes] = {
    "     positive estimated triplets", "     negative estimated triplets", " enantiomorph sensitive triplets",
    "               psi-zero triplets", "                  psi-e triplets", "     negative estimated quartets",
    " enantiomorph sensitive quartets"};

void list_pseudo_translations(std::ostream& out, const PseudoTriplets& p) {
  out << listing_line("\n%45s%1d pseudo-translation(s) provided\n\n", "", p.conditions.count);
  const auto digit = [](int v) { return listing_line(v < 0 || v > 9 ? "%2d" : "%1d", v); };
  for (int i = 0; i < p.conditions.count; ++i) {
    const PseudoCondition& c = p.conditions.conditions[static_cast<std::size_t>(i)];
    out << std::string(54, ' ') << digit(c.a) << "h+" << digit(c.b) << "k+" << digit(c.c)
        << "l=" << listing_line("%2d", c.n) << "n\n";
  }
  out << listing_line(
             "\n\n%34s < E**2 > computed through least squares straight line\n\n%50s slope =%8.3f\n%47sintercept "
             "=%8.3f\n",
             "", "", static_cast<double>(p.slope), "", static_cast<double>(p.intercept))
      << listing_line(
             "%20s   applied coeff. for w-w-w triplets =%8.3f\n%20s subgested coeff. for w-w-w triplets =%8.3f\n\n\n",
             "", static_cast<double>(p.corr), "", static_cast<double>(p.suggested));
}

}  // namespace

// Settings start from their defaults on each call, so values derived from the structure must be
// set afterwards. A wrong number of values ends the reading with false, while an unknown directive
// is reported and skipped.
bool DIRINV(const std::vector<std::string>& lines, InvariantSettings& s, std::ostream& out) {
  s = InvariantSettings{};
  for (const std::string& original : lines) {
    std::string line = original;
    line.resize(std::max<std::size_t>(line.size(), 80), ' ');
    if (SHIFT(line) < 0) continue;
    std::string word;
    CUTST(line, word);
    LCASE(word);
    // Four letters decide, so longer spellings are accepted; a word starting with big is cut to
    // three.
    const std::string key = word.substr(0, word.rfind("big", 0) == 0 ? 3 : 4);
    const Numbers numbers = GETNUM(line);
    const auto wants = [&](int n) {
      if (numbers.status == -1 || numbers.count != n) {
        out << " error in directive : " << line80(original) << '\n';
        return false;
      }
      return true;
    };
    const float r = numbers.reals[0];
    const int n = numbers.integers[0];
    if (key == "big") {
      // The count cannot equal -1 here, so this call prints the error message and returns false.
      if (numbers.status == -1 || numbers.count > 1) return wants(-1);
      // Without a number, or with one that is not positive, the limit is 20000; larger requests
      // are cut to that.
      s.max_sigma2 = numbers.count == 1 && n > 0 ? std::min(n, 20000) : 20000;
    } else if (key == "nsig") {
      if (!wants(0)) return false;
      s.sigma2 = false;
      s.p10_mode = 0;
    } else if (key == "coch") {
      // This directive and pten undo each other, so the later one in the input decides.
      if (!wants(0)) return false;
      s.p3_only = true;
      s.p10_mode = 0;
    } else if (key == "pten") {
      if (!wants(0)) return false;
      s.p3_only = false;
      s.p10_mode = 1;
    } else if (key == "nqua" || key == "npsi" || key == "nops") {
      if (!wants(0)) return false;
      if (key == "nqua")
        s.quartets = false;
      else if (key == "npsi")
        s.psi_zero = false;
      else
        s.psi_e = false;
    } else if (key == "emin" || key == "corr" || key == "gmin" || key == "emax") {
      // A gmin below 0.2 is raised to 0.2001 as it is read.
      if (!wants(1)) return false;
      if (key == "emin")
        s.emin = r;
      else if (key == "corr")
        s.corr = r;
      else if (key == "emax")
        s.emax = r;
      else
        s.gmin = r < 0.2f ? 0.2001f : r;
    } else if (key == "nrtr" || key == "prin" || key == "numk" || key == "nlar" || key == "nrps") {
      if (!wants(1)) return false;
      if (key == "nrtr")
        s.nrtr = n;
      else if (key == "prin")
        s.print_level = n;
      else if (key == "numk")
        s.numk = n;
      else if (key == "nlar")
        s.nlar = n;
      else
        s.nrps = n;
    } else {
      out << " wrong directive on following line:\n" << line80(original) << '\n';
    }
  }
  // These limits apply after all directives, whatever their order. If nrtr is 0 as well, nlar
  // stays 0 and INPT9 fills both in.
  s.emin = std::max(s.emin, 1.2f);
  s.nrtr = std::min(s.nrtr, 700);
  if (s.nlar == 0) s.nlar = s.nrtr;
  s.nrps = std::min(s.nrps, 300);
  // The quartet search works from the psi-zero triplets, so it cannot run without them.
  if (!s.psi_zero) s.quartets = false;
  return true;
}

// Strong reflections come from the front of the records and weak ones from the back, so the result
// depends on their order by E. The settings are overwritten with what was really found, and a
// second call starts from those values. False is returned only in psi-e mode, before either list
// is touched.
bool INPT9(InvariantSelection& sel, SelectionMode mode, std::ostream& out) {
  InvariantSettings& s = sel.settings;
  const int ntot = static_cast<int>(sel.records.size());
  if (s.nrtr == 0) s.nrtr = std::min(sel.nref, 700);
  if (s.nlar == 0 || s.nlar > s.nrtr) s.nlar = s.nrtr;
  sel.nzro = std::min(sel.nzro, 300);
  if (s.nrps == 0) s.nrps = sel.nzro;
  if (s.numk > s.nrtr) s.numk = s.nrtr;
  sel.ntake = std::max(s.numk, s.nrtr);
  // The weak reflections give way when the two groups would overlap: with 600 records, 400 strong
  // and 300 weak requested, only 200 weak ones remain.
  if (ntot - s.nrps <= sel.ntake) {
    s.nrps = std::max(ntot - sel.ntake, 0);
    if (mode == SelectionMode::psi_e) {
      out << "*** warning *** : there are no psi-e reflections\n";
      return false;
    }
  } else if (mode == SelectionMode::psi_e) {
    // Half as many as the strong ones are wanted, at most 300, and fewer if the records run short.
    // With 650 records, 100 weak and 400 strong, 200 are wanted but 150 are left.
    int count = std::min(s.nrtr / 2, 300);
    if (ntot - s.nrps <= count + s.nrtr) count = ntot - s.nrps - s.nrtr;
    sel.psi_e_count = std::max(count, 0);
    s.nrps = sel.psi_e_count;
  }
  // Strong pass: the first ntake records; those reaching emin (up to nrtr) are the strong reflections.
  sel.strong.clear();
  int counted = 0;
  float last_e = s.emin;
  for (int i = 0; i < ntot && static_cast<int>(sel.strong.size()) < sel.ntake; ++i) {
    const Reflection& rec = sel.records[static_cast<std::size_t>(i)];
    sel.strong.push_back(select(rec));
    if (sel.pseudo.active()) sel.strong.back().alpha1000 = pseudo_alpha1000(sel.pseudo, rec.hkl);
    // Records below emin still enter the strong list when numk asks for more than nrtr, but they
    // are not counted as strong.
    if (rec.key >= s.emin && counted < s.nrtr) {
      ++counted;
      last_e = rec.key;
    }
  }
  // From here nrtr is the number that reached emin, and emin is the E of the last of them. If none
  // did, nrtr is 0 and emin keeps its value.
  s.nrtr = counted;
  s.emin = last_e;
  if (s.nlar > s.nrtr) s.nlar = s.nrtr;
  // Since nrtr may have shrunk, the length is worked out again and surplus entries are cut off.
  sel.ntake = std::max(s.numk, s.nrtr);
  sel.strong.resize(static_cast<std::size_t>(std::min<int>(sel.ntake, static_cast<int>(sel.strong.size()))));
  s.nrps = std::max(std::min(s.nrps, 1000 - s.nrtr), 0);
  sel.weak.clear();
  if (mode == SelectionMode::weak) {
    // The weakest reflection comes first. Those above emax are passed over without a substitute,
    // so the list can be shorter than nrps, which is corrected at the end.
    for (int i = ntot - 1; i >= std::max(ntot - s.nrps, 0); --i) {
      const Reflection& rec = sel.records[static_cast<std::size_t>(i)];
      if (rec.key > s.emax) continue;
      sel.weak.push_back(select(rec));
      if (sel.pseudo.active()) sel.weak.back().alpha1000 = pseudo_alpha1000(sel.pseudo, rec.hkl);
    }
  } else {
    // The psi-e reflections follow directly after the strong ones in the records, so the upper
    // limit on E is lifted for them.
    s.emax = 999.9f;
    for (int i = s.nrtr; i < std::min(s.nrtr + sel.psi_e_count, ntot); ++i) {
      const Reflection& rec = sel.records[static_cast<std::size_t>(i)];
      sel.weak.push_back(select(rec));
      if (sel.pseudo.active()) sel.weak.back().alpha1000 = pseudo_alpha1000(sel.pseudo, rec.hkl);
    }
  }
  s.nrps = static_cast<int>(sel.weak.size());
  return true;
}

// Five reflections go on a line, and the numbers of the weak list carry on from nrtr.
void OUTP(std::ostream& out, const InvariantSelection& sel) {
  const auto list = [&](const std::vector<SelectedReflection>& entries, int first) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i % 5 == 0) out << ' ';
      const SelectedReflection& e = entries[i];
      out << listing_line("%3d*%3d%3d%3d%5.2f%4d  ", first + static_cast<int>(i), e.hkl.h, e.hkl.k, e.hkl.l,
                          static_cast<double>(e.e()), e.phase);
      if (i % 5 == 4 || i + 1 == entries.size()) out << '\n';
    }
  };
  out << listing_line("   list of the%4d  strongest reflections\n", sel.ntake);
  list(sel.strong, 1);
  if (sel.settings.sigma2 || sel.settings.quartets) {
    out << listing_line("\n  list of the%4d  weakest reflections for psizero and/or negative quartets cross-vectors\n",
                        sel.settings.nrps);
    list(sel.weak, sel.settings.nrtr + 1);
  }
}

void list_relationship_counts(std::ostream& out, const RelationshipCounts& counts) {
  // The dash fills the same eight columns as a number, so the table stays aligned.
  const auto field = [](int n) { return n == 0 ? std::string("       -") : listing_line("%8d", n); };
  out << "\n\n"
      << std::string(41, ' ') << "number of relationships\n"
      << std::string(41, ' ') << "  calculated   stored   \n";
  for (int c = 0; c < relationship_classes; ++c)
    out << '\n' << std::string(9, ' ') << class_names[c] << field(counts[c][0]) << "   " << field(counts[c][1]) << '\n';
}

// Each failed check prints its reason and returns false, except for missing lists, where
// lists_present is given the listing. The directives must have been read before, since numk and
// corr are completed here.
bool load_selection(StructureFile& file, InvariantSelection& sel, std::ostream& out) {
  if (!lists_present(file, {1, 2, 7}, out)) return false;
  sel.symmetry = YFL02(file.SLDL(2));
  ReflectionList list = read_reflections(file);
  if (list.header.absolute_scale < 0.0f) {
    out << "\n*** error ***  reflections are not normalized\n";
    return false;
  }
  if (list.header.pseudo_translations > 0 && !file.SRLIN(19)) {
    // The header counts conditions that no stored list holds: the reliabilities would be formed against
    // a class nobody can name, so nothing is written.
    out << "\n *** error *** the pseudo-translation conditions (list 19) are missing\n";
    return false;
  }
  sel.records = std::move(list.records);
  // At least one operator is assumed, so that the loops over symmetry run once.
  sel.nsym = std::max(sel.symmetry.stored, 1);
  sel.centric = sel.symmetry.centre == 1;
  sel.npos = sel.nsym * (sel.centric ? 2 : 1);
  sel.sigma_ratio = list.header.sigma_ratio;
  sel.known_phases = list.header.known_phases;
  sel.largest = list.header.largest;
  sel.nref = list.header.largest_e_count;
  sel.nzro = list.header.nzro;
  const float f = sel.sigma_ratio > 0.0f ? sel.sigma_ratio : 1.0f;
  // The number of equal atoms that would give this ratio: 0.1 leads to 100. The added 0.05 keeps
  // rounding error from truncating the result to 99.
  sel.nat = static_cast<int>(1.0f / (f * f) + 0.05f);
  InvariantSettings& s = sel.settings;
  // With 100 atoms and 4 positions the default is 25 + 30 = 55 free vectors; the ceiling is 70.
  if (s.numk == 0) s.numk = std::min(sel.nat / sel.npos + 30, 70);
  // The tables by super-index take what the largest indices need; list 7 keeps indices within 63, so
  // no cell or resolution makes them larger than a few megabytes.
  if (!SuperIndex::holds(sel.largest)) {
    out << listing_line("\n\n *** error *** largest indices h, k, l =%5d%5d%5d are not those of a reflection list\n",
                        sel.largest[0], sel.largest[1], sel.largest[2]);
    return false;
  }
  if (sel.records.empty()) {
    out << "\n *** error *** no reflections supplied\n";
    return false;
  }
  if (list.header.pseudo_translations > 0) {
    PseudoList list19;
    SFL19(file, list19);
    // List 3 is optional here, and without it the species are passed on empty.
    const std::vector<Species> species = file.SRLIN(3) ? YFL03(file.SLDL(3)) : std::vector<Species>{};
    sel.pseudo = prepare_pseudo_triplets(list19, list.header.pseudo_translations, sel.symmetry, YFL01(file.SLDL(1)),
                                         species, sel.sigma_ratio, s.corr);
    s.corr = sel.pseudo.corr;
    // The strong class dominates the top of the list; the relationships must reach into the weak class too.
    s.nrtr = std::min(static_cast<int>(sel.records.size()) - sel.nzro, 499);
    // Mode 2 still sends the triplets through P10N for the comparison with known phases, while
    // numk = -1 keeps free vectors out of the estimates.
    s.p10_mode = sel.known_phases == 1 ? 2 : 0;
    s.numk = -1;
  }
  return true;
}

// Status stays -1 through every early return and becomes 0 only after the last step.
void INVAR(Run& run, int& status) {
  std::ostream& out = run.listing();
  status = -1;
  out << routine_banner("Invariants routine", run.title());
  std::vector<std::string> lines;
  while (auto line = run.next_directive()) lines.push_back(*line);
  InvariantSelection sel;
  if (!DIRINV(lines, sel.settings, out)) return;
  StructureFile& file = run.structure();
  if (!load_selection(file, sel, out)) return;
  InvariantSettings& s = sel.settings;
  INPT9(sel, SelectionMode::weak, out);
  // The triplets then pass through P10N for its statistics and sorting, but no free vector changes
  // their G.
  if (s.p10_mode == 0 && s.p3_only) {
    s.numk = -1;
    s.p10_mode = 2;
  }
  RelationshipCounts counts{};
  if (sel.pseudo.active()) list_pseudo_translations(out, sel.pseudo);
  if (s.print_level > 0) OUTP(out, sel);
  bool inconsistency_header = false;
  std::vector<StoredTriplet> psi_zero;
  if (s.psi_zero) {
    // The list is written before the store is moved away, because NEGQ needs the same triplets
    // afterwards.
    TripletResult r = STRIP9(sel, TripletKind::psi_zero, out, inconsistency_header);
    counts[psi_zero_triplets] = {r.calculated, static_cast<int>(r.store.size())};
    FRMXX(file, 9, psi_zero_list(sel, r.store));
    psi_zero = std::move(r.store);
  }
  if (s.quartets) NEGQ(sel, psi_zero, file, out, counts);
  if (s.sigma2) {
    inconsistency_header = false;
    TripletResult r = STRIP9(sel, TripletKind::sigma2, out, inconsistency_header);
    const int stored = static_cast<int>(r.store.size());
    counts[positive_triplets] = {r.calculated, stored};
    // This write has to come before P10N, which reads its triplets back from list 8.
    FRMXX(file, 8, triplet_list(r.store, 0, r.store.size(), {stored, s.nrtr, s.p10_mode, r.value}));
    if (s.p10_mode >= 1 && stored > 0) P10N(sel, file, out, counts);
    // P10N may just have written lists 10 and 11; they are removed again when no free vectors took
    // part.
    if (s.p3_only || s.numk <= 0) {
      file.CANCELLA(10);
      file.CANCELLA(11);
      out << "\n triplets have been estimated using p-3 formula\n";
    } else {
      out << listing_line("\n%5d triplets have been strengthned by %3d  free vectors using p-10 formula\n", stored,
                          s.numk);
    }
  }
  // A psi-e list of an earlier run numbers reflections of another selection: it goes whatever this run finds.
  file.CANCELLA(24);
  // This call replaces the strong and weak reflections, so nothing after it may rely on the
  // earlier selection. When it returns false the psi-e count stays 0.
  if (s.psi_e && INPT9(sel, SelectionMode::psi_e, out)) {
    TripletResult r = STRIP9(sel, TripletKind::psi_e, out, inconsistency_header);
    const int stored = static_cast<int>(r.store.size());
    counts[psi_e_triplets] = {r.calculated, stored};
    if (stored > 0)
      FRMXX(file, 24, triplet_list(r.store, 0, r.store.size(), {stored, sel.psi_e_count, s.p10_mode, 0}));
    else
      out << " *** Warning *** : no psi-e found\n";
  }
  list_relationship_counts(out, counts);
  file.XDUMP();
  status = 0;
}

}  // namespace wkob92
