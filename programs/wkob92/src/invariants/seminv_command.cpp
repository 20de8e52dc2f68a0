/*
 * Runs the seminvariant command, from its directives to the estimates stored in the structure
 * file. SEMINV reads the directives through DIRSEM, then INPTS loads symmetry and reflections into
 * a job that the later routines share. One-phase estimates are packed into list 26, and the
 * two-phase step reads that list back before writing its own list 27. The packing functions fit
 * indices, reliability and phase into 32-bit words, and their unpacking counterparts must mirror
 * the same layout.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "fields.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/history.hpp"
#include "wkob92/job.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

const std::string plus_row(120, '+');

// Packs ((i + 2048) 4096 + j + 2048) 32 + k + 1 without the range limits of the relation codes.
std::int32_t pack(int i, int j, int k) { return ((i + 2048) * 4096 + j + 2048) * 32 + k + 1; }

}  // namespace

// The listed codes give (code - 1) times 15 degrees, in radians: code 7 is 90 degrees and code 10
// is 135. Other codes return 0.
float restricted_angle(int code) {
  constexpr float two_pi = 6.2831853f;
  switch (code) {
  case 3: return two_pi / 12.0f;
  case 4: return two_pi / 8.0f;
  case 5: return two_pi / 6.0f;
  case 7: return two_pi / 4.0f;
  case 9: return two_pi / 3.0f;
  case 10: return 3.0f * two_pi / 8.0f;
  case 11: return 5.0f * two_pi / 12.0f;
  default: return 0.0f;
  }
}

// Stores alpha in hundredths, capped at 20.47, and the phase as one of 24 steps of 15 degrees. Key
// 5, alpha 1.25 and phase 90 become the fields 2053, 2173 and 6 + 1. The double remainder brings
// negative phases into range: -90 is step 18, which reads back as 270.
std::int32_t JPACK1(int key, float alpha, int phase) {
  const int a = std::min(static_cast<int>(100.0f * alpha), 2047);
  const int p = ((phase / 15) % 24 + 24) % 24;
  return ((key + 2048) * 4096 + a + 2048) * 32 + p + 1;
}

// Undoes JPACK1. After the final 1 is removed, 131072 (4096 times 32) isolates the key and 32 the
// alpha field. The phase comes back as a multiple of 15 from 0 to 345, so finer detail is lost in
// the round trip.
OnePhaseWord UNPK1(std::int32_t word) {
  const std::int32_t w = word - 1;
  OnePhaseWord out;
  out.key = w / 131072 - 2048;
  const int a = w / 32 - (out.key + 2048) * 4096 - 2048;
  out.alpha = static_cast<float>(a) / 100.0f;
  out.phase = 15 * (w - ((out.key + 2048) * 4096 + a + 2048) * 32);
  return out;
}

// The first word carries the two keys and omits the final + 1, which is why UNPK2 divides it
// directly. The second has the layout of JPACK1 with key 0, so UNPK1 can read it. Only the size of
// alpha is kept, not its sign.
std::array<std::int32_t, 2> JPACK2(int a, int b, float alpha, int phase) {
  const int aa = std::min(static_cast<int>(100.0f * std::abs(alpha)), 2047);
  // A sum of 360 degrees is the step 0, as in list 26, so that readers index 24 steps.
  const int p = ((phase / 15) % 24 + 24) % 24;
  return {pack(a, b, 0) - 1, pack(0, aa, p)};
}

TwoPhaseWord UNPK2(std::int32_t word1, std::int32_t word2) {
  TwoPhaseWord out;
  out.a = word1 / 131072 - 2048;
  out.b = word1 / 32 - (out.a + 2048) * 4096 - 2048;
  const OnePhaseWord second = UNPK1(word2);
  out.alpha = second.alpha;
  out.phase = second.phase;
  return out;
}

// Turns the directive lines into settings, stopping at the first bad one with a message and an
// empty result. Keywords are compared in lower case on their first four letters, so longer
// spellings are accepted.
std::optional<SeminvariantSettings> DIRSEM(const std::vector<std::string>& lines, std::ostream& out) {
  SeminvariantSettings s;
  for (const std::string& original : lines) {
    std::string line = original;
    if (SHIFT(line) < 0) continue;
    std::string word;
    CUTST(line, word);
    LCASE(word);
    const std::string key = word.substr(0, 4);
    const Numbers n = GETNUM(line);
    // A number list the keyword does not take is reported with its line, as the other commands do.
    const auto bad_numbers = [&] {
      out << " error in directive : " << std::string(xtalmath::trim_right(original)) << '\n';
      return std::nullopt;
    };
    // A word starting with "end" is passed over rather than ending the loop, so directives after
    // it still count.
    if (word.substr(0, 3) == "end") continue;
    if (n.status == -1) return bad_numbers();
    auto exactly = [&](int count) { return n.count == count; };
    if (key == "nss1" || key == "nss2" || key == "nopt" || key == "firs" || key == "list" || key == "both") {
      if (!exactly(0)) return bad_numbers();
      if (key == "nss1")
        s.one_phase = false;
      else if (key == "nss2")
        s.two_phase = false;
      else if (key == "firs")
        s.formula = 1;
      else if (key == "list")
        s.list = true;
      else if (key == "both")
        s.both = true;
    } else if (key == "nrs1" || key == "prin" || key == "numk" || key == "epli" || key == "glim" || key == "nrs2") {
      if (!exactly(1)) return bad_numbers();
      if (key == "nrs1")
        s.nrs1 = n.integers[0];
      else if (key == "prin")
        s.print_level = n.integers[0];
      else if (key == "epli")
        s.epli = n.reals[0];
      else if (key == "glim")
        s.glim = n.reals[0];
      else if (key == "nrs2")
        s.nrs2 = n.integers[0];
    } else if (key == "code") {
      // The second trace number is optional and becomes 0 when absent.
      if (n.count < 1) return bad_numbers();
      s.trace[0] = n.integers[0];
      s.trace[1] = n.count > 1 ? n.integers[1] : 0;
    } else {
      out << " wrong directive on following line:\n" << std::string(xtalmath::trim_right(original)) << '\n';
      return std::nullopt;
    }
  }
  if (s.print_level > 1) s.both = true;
  // Only a provisional threshold: when a reflection count is given, INPTS replaces it with the E
  // value found at that rank.
  if (s.nrs1 != 0) s.emin1 = 1.4f;
  return s;
}

namespace {

// INPTS: the operators, the index box, one pass over list 7 filling the tables and recognising the
// first-rank seminvariants. Returns 0, or 1 with the reason listed when nothing can be estimated.
int INPTS(StructureFile& file, SeminvariantJob& job, std::ostream& out) {
  SeminvariantSettings& s = job.settings;
  // A missing list gives -1, unlike the 1 returned for data that cannot be used. Both lists are
  // looked up again so that each absence gets its own message.
  if (!file.SRLIN(2) || !file.SRLIN(7)) {
    if (!file.SRLIN(2)) out << "\n *** error *** no space group symbol present \n";
    if (!file.SRLIN(7)) out << "\n *** error *** no reflections  present \n";
    return -1;
  }
  job.symmetry = YFL02(file.SLDL(2));
  ReflectionList list = read_reflections(file);
  const ReflectionHeader& header = list.header;
  job.reflections = std::move(list.records);
  if (header.pseudo_translations != 0) {
    out << "**** warning ****  no seminvariants are estimated when kob handles pseudotranslations\n";
    return 1;
  }
  // E values exist only once the normalisation has put the data on an absolute scale; estimating from
  // raw amplitudes would store meaningless phases.
  if (header.absolute_scale == -99.9f || header.sigma_ratio <= 0.0f || job.reflections.empty()) {
    out << "**** warning ****  no seminvariants are estimated before the reflections are normalised\n";
    return 1;
  }
  job.centric = job.symmetry.centre == 1;
  job.nsym = job.symmetry.stored;
  // Counts the inversion-related operators as well, so a group with only the identity and a centre
  // gives 2 and is accepted.
  const int nop = (job.centric ? 2 : 1) * job.nsym;
  if (nop == 1) {
    out << "**** warning ****  no seminvariants are estimated when the space group is p 1\n";
    return 1;
  }
  const float q = header.sigma_ratio;
  // The ratio behaves as 1 / sqrt(N) for N equal atoms: 0.1 gives 100 atoms and a root of 10. The
  // 0.05 added before truncation keeps a value such as 99.99 from becoming 99.
  job.atoms = 1.0f / (q * q);
  job.root_atoms = std::sqrt(job.atoms);
  const int atoms = static_cast<int>(job.atoms + 0.05f);
  for (int i = 0; i < job.nsym; ++i) {
    const SymOp& op = job.symmetry.operators[static_cast<std::size_t>(i)];
    job.rotations.push_back(op.rot);
    job.translations.push_back(op.tran);
  }
  // Appends the negative of each stored operator, whether or not the group is centric, so operator
  // i has its opposite at i + nsym. Translations are negated modulo 24: 6 becomes 18 and 0 stays
  // 0.
  for (int i = 0; i < job.nsym; ++i) {
    IntMatrix r = job.rotations[static_cast<std::size_t>(i)];
    for (auto& row : r)
      for (int& v : row) v = -v;
    Indices t = job.translations[static_cast<std::size_t>(i)];
    for (int& v : t) v = (24 - v % 24) % 24;
    job.rotations.push_back(r);
    job.translations.push_back(t);
  }
  // With 80 atoms and 4 operators this gives 80 / 4 + 40 = 60; larger structures are limited to
  // 100.
  const int default_free = std::min(100, atoms / nop + 40);
  if (s.nrs1 == 0 && s.emin1 == 0.0f) s.nrs1 = header.largest_e_count;
  job.box = header.largest;
  job.lookup = ReflectionLookup::for_box(job.box);
  if (!job.lookup) {
    out << "maximum value for   h k l   = " << iw(job.box[0], 5) << iw(job.box[1], 5) << iw(job.box[2], 5) << '\n'
        << "these are not the largest indices of a reflection list\n"
        << "seminvariants cannot be estimated.\n";
    return 1;
  }
  std::string classes;
  job.algebra = build_seminvariant_algebra(job.symmetry, s.print_level, &classes);
  out << classes;
  // Numbered over the doubled operator list, unlike the product table inside job.algebra, which
  // covers only the operators of the symmetry record.
  job.product = MLTPLY(job.rotations);
  const std::vector<IntMatrix> proper(job.rotations.begin(), job.rotations.begin() + job.nsym);
  job.known_phases = header.known_phases != 0;

  if (s.list) out << "list of reflection to search seminvariant\n" << std::string(41, '-') << '\n';
  int remembered = 0;
  int listed = 0;
  bool listing_on = s.list;
  std::string trace;
  for (std::size_t n = 0; n < job.reflections.size(); ++n) {
    const int i = static_cast<int>(n) + 1;
    const Reflection& r = job.reflections[n];
    float e = r.key;
    if (e == 0.0f) e = 0.01f;
    if (e == 1.0f) e = 0.999f;
    // The low 15 bits hold phase times 32 plus code, so 2887 decodes to phase 90 and code 7.
    const int word = r.phase_word % 32768;
    int phase = word / 32;
    const int code = word % 32;
    const Indices h{r.hkl.h, r.hkl.k, r.hkl.l};
    bool first_rank = false;
    // First-rank recognition continues past the searched limit, because the cut for the tables
    // comes after it; it stops once 1000 have been found.
    if (job.first_rank.size() < 1000) {
      if (auto f = FILLIS(job.symmetry, job.algebra, h, i, e, code, phase, &trace, s.print_level,
                          static_cast<int>(job.first_rank.size()))) {
        job.first_rank.push_back(*f);
        first_rank = true;
      }
    }
    if (i > SEARCHED_LIMIT) continue;
    // A stored 360 becomes 0 first, which leaves 360 free to mark every phase as unknown when the
    // header reports none.
    if (phase >= 360) phase -= 360;
    if (!job.known_phases) phase = 360;
    // Without a requested count, the last reflection at or above the threshold is remembered and
    // supplies the count after the loop. With one, the threshold becomes the E value at that rank.
    if (s.nrs1 == 0) {
      if (e >= s.emin1) remembered = i;
    } else if (i == s.nrs1) {
      s.emin1 = e;
    }
    if (listing_on && e >= s.emin1) {
      out << iw(i, 5) << ')' << iw(h[0], 4) << iw(h[1], 4) << iw(h[2], 4) << fw(e, 8, 3) << iw(phase, 5) << iw(code, 4)
          << "   ";
      if (++listed % 3 == 0) out << '\n';
      if (e == s.emin1) listing_on = false;
    }
    if (e >= s.emin1 && first_rank) job.candidates.push_back(i);
    // The table, codes and phases grow together, so position n in each belongs to reflection n +
    // 1.
    job.table.push_back(FILL(h, e, code, phase, proper, job.centric));
    job.codes.push_back(code);
    job.phases.push_back(phase);
  }
  out << trace;
  if (s.list) out << (listed % 3 ? "\n" : "") << "\n\n";
  const int held = static_cast<int>(job.table.size());
  s.nfree = std::min(default_free, held);
  if (s.nrs1 == 0) s.nrs1 = remembered;
  if (s.nrs1 == 0 && !job.candidates.empty()) s.emin1 = job.table_e(job.candidates.back());
  // The searched reflections are those whose equivalents are held: never more than the table.
  s.nrs1 = std::clamp(s.nrs1, 1, std::min(SEARCHED_LIMIT, held));
  // Sets the threshold to the E value of the last searched reflection so that count and cutoff
  // agree. The earlier refusal of an empty list ensures that the table has at least one entry
  // here.
  s.emin1 = job.table_e(s.nrs1);
  if (s.efree == 0.0f && s.nfree > 0) s.efree = job.table_e(s.nfree);
  job.lookup->FILLR(job.reflections, proper);
  if (s.print_level > 0)
    out << "  number of first rank seminvariants recognized  =" << iw(static_cast<long long>(job.first_rank.size()), 5)
        << "\n  number of first rank seminvariants to estimate ="
        << iw(static_cast<long long>(job.candidates.size()), 5) << '\n';
  return 0;
}

}  // namespace

// Directives are read to the end before any data is touched. The reflection tables must be
// complete before SIGMA2 and the estimators use the job. A failure in a preparatory step puts its
// code in status and returns before either list is written.
void SEMINV(Run& run, int& status) {
  std::ostream& out = run.listing();
  out << "\n\n\n1" << plus_row << "\n KOB92 : Seminvariants routine" << std::string(70, ' ') << "Release  93.02\n"
      << std::string(20, ' ') << run.title() << '\n'
      << plus_row << '\n';
  std::vector<std::string> lines;
  while (auto line = run.next_directive()) lines.push_back(*line);
  const std::optional<SeminvariantSettings> settings = DIRSEM(lines, out);
  if (!settings) {
    status = -1;
    return;
  }
  SeminvariantJob job;
  job.settings = *settings;
  StructureFile& file = run.structure();
  const int ierr = INPTS(file, job, out);
  if (ierr != 0) {
    status = ierr;
    return;
  }
  const SeminvariantSettings& s = job.settings;
  Sigma2Relations relations;
  if (s.two_phase) relations = SIGMA2(job, out);
  int history_status = 0;
  HISTOR(run, 4, 1, history_status);
  if (history_status != 0) {
    status = history_status;
    return;
  }
  out << WRCON(job.symmetry, job.algebra);
  if (s.print_level > 0) {
    const auto& b = job.box;
    out << "the number of reflexions is" << iw(static_cast<long long>(job.reflections.size()), 6) << "   with   "
        << "h(max) =" << iw(b[0], 4) << "k(max) =" << iw(b[1], 4) << "l(max) =" << iw(b[2], 4) << '\n'
        << "the number of atoms in primitive cell is " << iw(static_cast<int>(job.atoms + 0.05f), 5) << '\n';
  }
  out << " The following routines will be executed:\n";
  if (s.one_phase) out << ">One-phase seminvariants routine\n";
  if (s.two_phase) out << ">Two-phase seminvariants routine\n";
  std::array<std::array<int, 2>, 2> nrel{};
  if (s.one_phase) {
    const OnePhaseResult one = SS1(job, out);
    // No stored one-phase estimate ends the whole command with status 0: list 26 is not rewritten
    // and the two-phase step does not run.
    if (one.stored.empty()) {
      out << "**** warning ****  no seminvariants have been estimated . Sorry.\n";
      status = 0;
      return;
    }
    nrel[0] = {one.calculated, static_cast<int>(one.stored.size())};
    RelationshipList l26;
    l26.count = static_cast<int>(one.words.size());
    l26.p = {l26.count, one.strong, 0, 0};
    for (std::int32_t w : one.words) l26.array.push_back(static_cast<Word>(w));
    FRMXX(file, 26, l26);
  }
  if (s.two_phase) {
    std::vector<OnePhaseWord> one_phase;
    // List 26 may have been written just above or, when the one-phase step is switched off, be
    // already present in the file. If it is absent, SS2 receives an empty vector.
    if (file.SRLIN(26)) {
      const RelationshipList l26 = SFLXX(file, 26);
      for (int r = 0; r < l26.count; ++r)
        one_phase.push_back(UNPK1(static_cast<std::int32_t>(l26.array[static_cast<std::size_t>(r)])));
    }
    const TwoPhaseResult two = SS2(job, relations, one_phase, out);
    if (!two.stored.empty()) {
      nrel[1] = {two.calculated, static_cast<int>(two.stored.size())};
      RelationshipList l27;
      // Counts seminvariants, not words: each one adds three words, so 10 estimates give a count
      // of 10 and an array of 30.
      l27.count = static_cast<int>(two.stored.size());
      l27.p = {l27.count, two.strong, 0, 0};
      for (const TwoPhaseEstimate& e : two.stored) {
        const auto w = JPACK2(e.a, e.b, e.alpha, e.phase);
        l27.array.push_back(static_cast<Word>(w[0]));
        l27.array.push_back(static_cast<Word>(w[1]));
        l27.array.push_back(static_cast<Word>(e.known));
      }
      FRMXX(file, 27, l27);
    }
  }
  // Zero prints as a dash padded to the same 8 characters, so a step that was not run keeps the
  // columns aligned.
  const auto field = [](int v) { return v == 0 ? std::string("       -") : iw(v, 8); };
  out << plus_row << "\n***   output   section   ***\n"
      << "number of relationships" << std::string(9, ' ') << " calculated   stored   \n"
      << "     one-phase seminvariants    " << field(nrel[0][0]) << field(nrel[0][1]) << '\n'
      << "     two-phase seminvariants    " << field(nrel[1][0]) << field(nrel[1][1]) << '\n';
  status = 0;
}

}  // namespace wkob92
