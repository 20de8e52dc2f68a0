// Phase 3, second half: parameter summary, PATSEE export, P1 reduction, partial-structure phases,
// fixed phases and the order of the large-E list.
#include "orvex/solve/starting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "fortio/record.hpp"
#include "orvex/solve/phases.hpp"

namespace orvex::solve {

namespace {

using fortio::A;
using fortio::F;
using fortio::I;
using fortio::lit;

// Magnitude beyond which a parameter counts as not given. The sign still matters: start_phases
// reads a texp_na above 8e9 as no upper count and one below -8e9 as no reflections wanted.
constexpr double NOT_GIVEN = 8e9;
constexpr double DEG = 180.0 / std::numbers::pi;

int itrunc(double x) noexcept { return static_cast<int>(std::trunc(x)); }
// Keeps the sign of x, so -8.25 gives -0.25; callers that need a positive fraction take fabs
// first.
double frac(double x) noexcept { return x - std::trunc(x); }
// The E code packs two values: E is the remainder modulo 10 and the tens hold the phase
// restriction in steps of 15 degrees. A code of 62.5 gives E 2.5 and, in start_phases, 6 * 15 = 90
// degrees.
double emod10(SolverWord w) noexcept { return std::fmod(static_cast<double>(w), 10.0); }

// Text padded or cut to exactly n characters.
std::string fixed(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(n, text.size())));
  s.resize(n, ' ');
  return s;
}

// 2θ in degrees of a squared sine q (its sign kept).
double two_theta(double q) noexcept {
  // With q = sin²θ the cosine is sqrt(1 - q), so q = 0.25 gives θ = 30 and a result of 60; -0.25
  // gives -60. The fabs on 1 - a keeps the root real when a exceeds 1.
  const double a = std::fabs(q);
  const double t = 2.0 * std::atan2(std::sqrt(a), std::sqrt(std::fabs(1.0 - a))) * DEG;
  return q < 0 ? -t : t;
}

// Clears the line after output because fortio::Record appends to the string; without it the next
// record would repeat this one.
void both(SolverState& st, std::string& line) {
  st.both(line);
  line.clear();
}

// The last step: the entries behind the fixed block by descending word 4.
void sort_and_end(SolverState& st, const NormaliseRun& run) {
  const int reflection_end = st.ctl.reflection_end();
  const int first = run.fixed_end + 4;
  // Both ends are positions of the first word of an entry, so 4 is added to take in the last one:
  // first 108 and reflection_end 120 give 16 words, four entries. The test skips the sort when
  // every reflection is fixed.
  if (reflection_end >= first) SXQS(reflection_end + 4 - first, 3, -4, st.data.ptr(first));
  st.ctl.fixed_end() = run.fixed_end;
  SXCC_S97(st);
}

void swap_entries(SolverState& st, int a, int b) noexcept {
  if (a == b) return;
  for (int i = 0; i < ReflectionRecord::WORDS; ++i) std::swap(st.D(a + i), st.D(b + i));
}

}  // namespace

// Besides listing, this raises st.patt.resl to the data limit. Several parameters carry two values
// in one number, the whole part and the fraction, and are split here for printing.
void write_parameter_summary(SolverState& st) {
  auto d = [](float v) -> double { return v; };
  std::string line;
  SXPG_S97(st, st.ctl.listing_unit());
  st.list("     SUMMARY OF PARAMETERS FOR " + fixed(st.text.title, 76));
  st.list("");
  st.window("");

  const bool esel = std::fabs(d(st.esel.emin)) <= NOT_GIVEN;
  if (esel) {
    // The tens of renorm hold the axis and the rest is the factor: 20.7 prints as renorm 0.7 and
    // axis 2.
    const int axis = itrunc(d(st.esel.renorm) / 10.0);
    // A format such as F(7, 3) stays in force for the values after it until another format
    // replaces it, so emax has none of its own.
    fortio::Record(line) << lit(" ESEL  Emin") << F(7, 3) << d(st.esel.emin) << lit("    Emax") << d(st.esel.emax)
                         << lit("    DelU") << F(6, 3) << d(st.esel.del_u) << lit("    renorm")
                         << d(st.esel.renorm) - 10.0 * axis << lit("    axis") << I(2) << axis;
    both(st, line);
    if (d(st.esel.egen_dmin) < d(st.esel.egen_dmax)) {
      fortio::Record(line) << lit(" EGEN  d(min)") << F(6, 2) << d(st.esel.egen_dmin) << lit("    d(max)")
                           << d(st.esel.egen_dmax);
      both(st, line);
    }
  }
  fortio::Record(line) << lit(" OMIT  s") << F(6, 2) << 2.0 * d(st.esel.omit_s_half) << lit("    2theta(lim)")
                       << F(7, 1) << two_theta(d(st.esel.omit_limit));
  both(st, line);
  const bool direct = std::fabs(d(st.tref.np)) >= 0.5;
  if (direct) {
    // init_nn carries wr in its fraction, as (wr + 1) / 10, and init_nf carries s-. An init_nn of
    // 200.12 prints nn 200 and wr 10 * 0.12 - 1 = 0.2.
    fortio::Record(line) << lit(" INIT  nn") << I(5) << itrunc(d(st.tref.init_nn)) << lit("    nf")
                         << itrunc(d(st.tref.init_nf)) << lit("    s+") << F(7, 3) << d(st.tref.init_splus)
                         << lit("    s-") << frac(d(st.tref.init_nf)) << lit("    wr")
                         << 10.0 * frac(std::fabs(d(st.tref.init_nn))) - 1.0;
    both(st, line);
    fortio::Record(line) << lit(" PHAN  steps") << I(5) << itrunc(d(st.tref.phan_steps)) << lit("   cool") << F(6, 3)
                         << d(st.tref.phan_cool) << lit("   Boltz") << d(st.tref.phan_boltz) << lit("   ns") << I(5)
                         << itrunc(d(st.tref.phan_ns)) << lit("   mtpr") << itrunc(d(st.tref.phan_mtpr))
                         << lit("   mnqr") << I(4) << itrunc(d(st.tref.phan_mnqr));
    both(st, line);
    fortio::Record(line) << lit(" TREF  np") << F(10, 0) << d(st.tref.np) << lit("    nE") << I(6)
                         << itrunc(d(st.tref.ne)) << lit("    kapscal") << F(7, 3) << d(st.patt.kapscal())
                         << lit("    ntan") << I(4) << itrunc(d(st.tref.ntan)) << lit("    wn") << F(7, 3)
                         << d(st.patt.wn());
    both(st, line);
  }
  if (std::fabs(d(st.patt.nv)) >= 0.1 && d(st.patt.maxat) >= -NOT_GIVEN) {
    // The Patterson resolution is never finer than the data.
    const double resolution = d(st.cellsym.wavelength) / (2.0 * std::sqrt(std::max(d(st.limits.max_sin2), 0.0001)));
    // The resolution is d = wavelength / (2 sin θ): wavelength 1.0 and a largest sin² of 0.25 give
    // 1.0. The floor of 0.0001 prevents a division by zero. The larger value is stored back, so it
    // also holds after the summary.
    st.patt.resl = static_cast<SolverWord>(std::max(d(st.patt.resl), resolution));
    // The whole part of nsup is the count, and its fraction times 100 is dmin, with the sign of
    // nsup: -200.018 gives Nsup 200 and dmin -1.8. In the same way a maxat of 16.07 prints as
    // maxat 16 and Zmin 7.
    const double n22 = std::fabs(d(st.patt.nsup));
    const double dmin = std::copysign(100.0 * (n22 - std::trunc(n22)), d(st.patt.nsup));
    fortio::Record(line) << lit(" PATT  nv") << I(4) << itrunc(d(st.patt.nv)) << lit("   dmin") << F(7, 2) << dmin
                         << lit("   resl") << F(6, 2) << d(st.patt.resl) << lit("   Nsup") << I(5) << itrunc(n22)
                         << lit("   Zmin") << F(6, 2) << (d(st.patt.maxat) - std::trunc(d(st.patt.maxat))) * 100.0
                         << lit("   maxat") << I(3) << itrunc(d(st.patt.maxat));
    both(st, line);
  }
  if (std::fabs(d(st.esel.texp_na)) <= NOT_GIVEN) {
    fortio::Record(line) << lit(" TEXP  na") << I(5) << itrunc(d(st.esel.texp_na)) << lit("    nh") << I(4)
                         << itrunc(d(st.esel.texp_nh)) << lit("    Ek") << F(6, 3) << d(st.esel.texp_ek);
    both(st, line);
  }
  int fmap = itrunc(d(st.fmap.fmap_code));
  // Only the local copy changes, so the listing shows 6 while fmap_code keeps its 2.
  if (fmap == 2) fmap = 6;
  fortio::Record(line) << lit(" FMAP  code") << I(3) << fmap;
  both(st, line);
  fortio::Record(line) << lit(" PLAN  npeaks") << I(6) << itrunc(d(st.fmap.plan_npeaks)) << lit("    del1") << F(6, 3)
                       << d(st.fmap.plan_del1) << lit("    del2") << d(st.fmap.plan_del2);
  both(st, line);
  fortio::Record(line) << lit(" MORE  verbosity") << I(3) << itrunc(d(st.fmap.more_level));
  both(st, line);
  fortio::Record(line) << lit(" TIME  t") << F(12, 0) << st.ctl.time_limit;
  both(st, line);
  st.both("");
}

// Writes the strongest reflections within the sin² limit, four to a line. A negative index marks
// an entry as out of range or already written. Indices should be non-negative on entry, because
// marking flips the sign, and the marks remain on return; a caller that goes on using the list
// must restore them.
void export_patsee(SolverState& st) {
  const int P = st.ctl.list_pointer(6);
  const int reflection_end = st.ctl.reflection_end();
  const double limit = st.patt.psee_sin2_limit();
  int inside = 0;
  for (int e = P + 8; e <= reflection_end; e += 4) {
    double h, k, l;
    SXH2(st.reflection(e).index(), h, k, l);
    if (sin2theta(st, h, k, l) > limit) st.reflection(e).index() = -st.reflection(e).index();
    if (st.reflection(e).index() >= 0) ++inside;
  }
  // The 0.1 guards against a count stored slightly below its whole number. Capping at the entries
  // in range keeps the number in the READ line equal to the reflections that follow.
  const int n = std::min(itrunc(std::fabs(st.patt.psee_count()) + 0.1), inside);
  const double tth = 2.0 * std::atan2(std::sqrt(std::max(limit, 0.0)), std::sqrt(std::max(1.0 - limit, 0.0))) * DEG;
  std::string line;
  fortio::Record(line) << lit("READ") << I(5) << n << lit(" HKLE FOR ") << A(40) << fixed(st.text.title, 40)
                       << lit(" 2THETA.LT.") << F(7, 2) << tth;
  line.push_back(st.text.line_end ? st.text.line_end : ' ');
  st.result(line);
  line.clear();

  auto put = [&](int h, int k, int l, double e, int eps) {
    fortio::Record(line) << I(3) << h << k << l << F(6, 3) << e << I(2) << eps;
  };
  int on_line = 0;
  for (int chosen = 0; chosen < n; ++chosen) {
    int best = 0;
    double best_e = -1.0;
    for (int e = P + 8; e <= reflection_end; e += 4) {
      if (st.reflection(e).index() < 0) continue;
      const double ev = emod10(st.reflection(e).e_code());
      // On equal E the later entry wins. Zero can stand for none found because entries start at P
      // + 8. Each chosen reflection costs a full pass over the list.
      if (best == 0 || ev >= best_e) {
        best = e;
        best_e = ev;
      }
    }
    if (best == 0) break;
    int h, k, l;
    SXH2(st.reflection(best).index(), h, k, l);
    if (on_line > 0) line += "  ";
    put(h, k, l, best_e, itrunc(st.reflection(best).epsilon()));
    // Takes the entry out of the following passes, so no reflection is written twice.
    st.reflection(best).index() = -st.reflection(best).index();
    if (++on_line == 4) {
      line.push_back(st.text.line_end ? st.text.line_end : ' ');
      st.result(line);
      line.clear();
      on_line = 0;
    }
  }
  if (on_line > 0) {
    // Fills the last line with zero reflections: for n = 6 the second line holds two real entries
    // and two zero ones. When n is a multiple of four nothing is added.
    while (on_line < 4) {
      line += "  ";
      put(0, 0, 0, 0.0, 0);
      ++on_line;
    }
    line.push_back(st.text.line_end ? st.text.line_end : ' ');
    st.result(line);
  }
}

// Leaves one symmetry operator, the 12 words from 75 to 86, and closes the gap behind it. The
// blocks behind pointers 5 and 6 do not move, so atom and reflection positions stay valid, but
// values taken from pointers 1 to 4 must be read again afterwards.
void reduce_to_p1(SolverState& st) {
  st.cellsym.noncentrosymmetric = 1.0f;
  const int old_lp1 = st.ctl.list_pointer(1);
  const int old_lp2 = st.ctl.list_pointer(2);
  st.ctl.list_pointer(1) = 75;
  int dst = 87;
  int last = 87;
  for (int src = old_lp1 + 12; src <= old_lp2; src += 4) {
    // Records whose first word is negative are dropped; the others are packed from word 87 on. The
    // destination never passes the source, so no unread record is overwritten.
    if (st.D(src) < 0) continue;
    SXCA_S97(st.data.ptr(src), st.data.ptr(dst), 4);
    last = dst;
    dst += 4;
  }
  st.ctl.list_pointer(2) = last;
  const int shift = old_lp2 - last;
  // Moves the words behind pointer 2 down by the space gained. With old_lp1 = 111, old_lp2 = 131
  // and three records kept, last is 95 and the shift is 36, so word 135 goes to 99. Source and
  // destination can overlap.
  if (shift > 0) {
    const int from = old_lp2 + 4;
    const int to = st.ctl.list_pointer(4) + 1;
    if (to >= from) SXCA_S97(st.data.ptr(from), st.data.ptr(from - shift), to - from + 1);
    st.ctl.list_pointer(3) -= shift;
    st.ctl.list_pointer(4) -= shift;
  }
}

int atom_count(const SolverState& st) noexcept {
  // Atoms take 8 words each and the last starts at pointer 6, so a distance of 24 means three
  // atoms; equal pointers mean none.
  const int n = (st.ctl.list_pointer(6) - st.ctl.list_pointer(5)) / 8;
  return std::max(n, 0);
}

// Sums the structure factor of the known atoms for every reflection and stores its phase. Those
// with E of at least Ek also get Fc/E as weight, the key by which start_phases picks what to fix.
// Other weights are left as they were. Returns how many reached Ek.
int phase_from_partial_structure(SolverState& st) {
  const int P = st.ctl.list_pointer(6);
  const int reflection_end = st.ctl.reflection_end();
  const int lp5 = st.ctl.list_pointer(5);
  const int type_base = st.ctl.type_base();
  const double centro_b = st.cellsym.noncentrosymmetric;
  const double ek = st.esel.texp_ek;
  const double two_pi = 2.0 * std::numbers::pi;
  double s_ee = 0, s_ef = 0, s_ff = 0;
  int count = 0;
  for (int e = P + 8; e <= reflection_end; e += 4) {
    SXCC_S97(st);
    const double eo = emod10(st.reflection(e).e_code());
    double h, k, l;
    SXH2(st.reflection(e).index(), h, k, l);
    h *= two_pi;
    k *= two_pi;
    l *= two_pi;
    double a = 0, b = 0;
    for (int at = lp5 + 8; at <= P; at += 8) {
      // The thousands of the atom code are the type number, so 3012 belongs to type 3.
      const int type = itrunc(st.atom(at).code() / 1000.0);
      const double w =
          st.dispersion.modulus(type, st.type_record(type_base + 5 * type).atomic_number()) * st.atom(at).occupancy();
      const double x = st.atom(at).x(0), y = st.atom(at).x(1), z = st.atom(at).x(2);
      for (int op = 75; op <= st.ctl.list_pointer(1); op += 12) {
        const SolverWord* o = st.data.ptr(op);
        // The operator is applied to the indices instead of the atom: x*h1 + y*h2 + z*h3 equals
        // h·(Rx), with the rows of R in o[0] to o[8] and the translation in o[9] to o[11]. The
        // factor 2π is already in h, k and l, so it covers the translation too.
        const double h1 = o[0] * h + o[3] * k + o[6] * l;
        const double h2 = o[1] * h + o[4] * k + o[7] * l;
        const double h3 = o[2] * h + o[5] * k + o[8] * l;
        const double angle = x * h1 + y * h2 + z * h3 + (h * o[9] + k * o[10] + l * o[11]);
        a += w * std::cos(angle);
        b += w * std::sin(angle);
      }
    }
    // A flag of 0 removes the sine part, which leaves only phases 0 and 180; a flag of 1 keeps b
    // as summed.
    b *= centro_b;
    const double fc = std::sqrt(a * a + b * b);
    // Below this size the phase has no meaning, so the entry keeps its former phase and weight and
    // stays out of RE.
    if (fc >= 1e-6) {
      double phi = std::atan2(b, a) * DEG;
      if (phi < 0) phi += 360.0;
      st.reflection(e).phase() = static_cast<SolverWord>(phi);
      if (eo >= ek) {
        s_ee += eo * eo;
        s_ef += eo * fc;
        s_ff += fc * fc;
        ++count;
        st.reflection(e).weight() = static_cast<SolverWord>(fc / eo);
      }
    }
  }
  // Without a single reflection above Ek there is no agreement to measure: RE = 1.
  const double denominator = s_ff * s_ee;
  // RE does not depend on the scale of Fc: it is 0 when Fc is proportional to E. For E = 2, 1 and
  // Fc = 1, 2 the sums are 5, 4 and 5, giving sqrt(1 - 16/25) = 0.6. The fabs catches a rounding
  // result just below zero.
  const double re = denominator > 0 ? std::sqrt(std::fabs(1.0 - s_ef * s_ef / denominator)) : 1.0;
  std::string line;
  fortio::Record(line) << lit(" RE =") << F(6, 3) << re << lit(" for") << I(4) << atom_count(st) << lit(" atoms and")
                       << I(5) << count << lit(" E greater than") << F(7, 3) << ek;
  st.both(line);
  SXFL(st);
  SXTM(st, st.ctl.phase_clock, st.ctl.listing_unit());
  return count;
}

// The map code picks the route: 5 only sorts, 3 only exports, 2 or less stops after the summary
// and setup, and other codes go on to fix phases. Each route sets st.ctl.fixed_end, the position
// of the last fixed entry.
void start_phases(SolverState& st, NormaliseRun& run) {
  const int P = st.ctl.list_pointer(6);
  const int m = run.map_code;
  if (m == 5) {
    sort_and_end(st, run);
    return;
  }
  if (m == 3) {
    export_patsee(st);
    // P + 4 is the slot before the first reflection at P + 8 and so means that no reflection is
    // fixed.
    st.ctl.fixed_end() = P + 4;
    return;
  }

  // Has to run before the time limit is changed below, since it prints the limit as a duration.
  write_parameter_summary(st);
  // From here on the time limit is a deadline on the run's clock.
  st.ctl.time_limit += run.phase_start;
  SXFL(st);
  SXCC_S97(st);

  if (std::fabs(st.esel.emin) <= NOT_GIVEN && st.patt.maxat <= -NOT_GIVEN) {
    export_patsee(st);
    for (int e = P + 8; e <= st.ctl.reflection_end(); e += 4) {
      // Undoes the sign marks of export_patsee, as the list is still needed here.
      st.reflection(e).index() = std::fabs(st.reflection(e).index());
      st.reflection(e).weight() = 0.0f;
    }
  }
  // Must come before type_base and the PHAS pointers are read, since it moves the blocks they
  // refer to.
  if (st.esel.emin <= 0) reduce_to_p1(st);
  st.ctl.type_base() = st.ctl.list_pointer(2) - 1;
  if (m <= 2) {
    st.ctl.fixed_end() = P + 4;
    return;
  }

  const bool texp_given = std::fabs(st.esel.texp_na) <= NOT_GIVEN;
  const bool atoms = st.ctl.list_pointer(5) != st.ctl.list_pointer(6);
  // The returned count is not needed; the call is made for the phases and weights it stores in the
  // reflections.
  if ((std::fabs(st.tref.np) > 0.5 || texp_given) && atoms) phase_from_partial_structure(st);

  const int lp3 = st.ctl.list_pointer(3), lp4 = st.ctl.list_pointer(4);
  const bool phas = lp4 >= lp3 + 5;
  if (!(std::fabs(st.tref.np) > 0.5 || texp_given || phas)) {
    st.ctl.fixed_end() = P + 4;
    return;
  }
  const int reflection_end = st.ctl.reflection_end();
  std::string line;

  // PHAS reflections first, in the order given.
  for (int ph = lp3 + 5; ph <= lp4; ph += GivenPhaseRecord::WORDS) {
    const double packed = st.given_phase(ph).index();
    // A phase given in the user's origin, moved to the centre the run phases about.
    double phase = st.given_phase(ph).phase();
    if (st.origin_moved()) {
      double h, k, l;
      SXH2(packed, h, k, l);
      const auto& o = st.origin_shift;
      // Moving the origin by o changes a phase by -360 (h·o), and the next line brings it into 0
      // to 360. With h = 2, o[0] = 0.25 and phase 90 the result is -90, then 270.
      phase -= 360.0 * (h * o[0] + k * o[1] + l * o[2]);
      phase -= 360.0 * std::floor(phase / 360.0);
    }
    int found = 0;
    // Starts behind the fixed block, so a second PHAS for the same reflection finds nothing and is
    // reported as bad.
    for (int e = run.fixed_end + 4; e <= reflection_end && found == 0; e += 4)
      if (std::fabs(st.reflection(e).index() - packed) < 0.5) found = e;
    bool bad = found == 0;
    if (found != 0) {
      run.fixed_end += 4;
      swap_entries(st, found, run.fixed_end);
      st.reflection(run.fixed_end).phase() = static_cast<SolverWord>(phase);
      const double ce = st.reflection(run.fixed_end).e_code() / 10.0;
      // A restricted phase must match 15 times the tens of the E code modulo 180, within about
      // half a degree. The 7200 is a multiple of 180 that keeps the argument positive. Restriction
      // 90 with phase 270 leaves 0.5 and passes; phase 45 leaves 45.5 and is reported. In a
      // noncentrosymmetric structure, tens of 0 mean no restriction. A mismatch is only listed:
      // the reflection stays fixed.
      bad = std::fmod(15.0 * std::trunc(ce) - phase + 7200.5, 180.0) >= 1.0 && st.cellsym.noncentrosymmetric <= ce;
    }
    if (bad) {
      double h, k, l;
      SXH2(packed, h, k, l);
      st.list("");
      fortio::Record(line) << lit(" ** BAD PHAS ") << F(6, 0) << h << k << l << phase;
      st.list(line);
      line.clear();
    }
  }

  // Then the reflections that the partial structure phases best.
  if (atoms) {
    // The size of texp_na is the number to fix. A value above NOT_GIVEN is never counted down in
    // practice, so the loop runs until no usable weight is left.
    double wanted = st.esel.texp_na < -NOT_GIVEN ? 0.0 : std::fabs(static_cast<double>(st.esel.texp_na));
    while (wanted >= 0.5) {
      int best = 0;
      SolverWord best_key = 0;
      for (int e = run.fixed_end + 4; e <= reflection_end; e += 4) {
        const SolverWord key = st.reflection(e).weight();
        // Weights under 0.001 count as not phased by the structure. On equal keys the later entry
        // is taken.
        if (key >= 0.001f && (best == 0 || key >= best_key)) {
          best = e;
          best_key = key;
        }
      }
      if (best == 0) {
        if (st.esel.texp_na > NOT_GIVEN) {
          // Every reflection the structure phases is fixed; nothing is left to order.
          st.ctl.fixed_end() = run.fixed_end;
          return;
        }
        st.list("");
        st.list(" ** CANNOT PHASE ENOUGH REFLECTIONS **");
        break;
      }
      run.fixed_end += 4;
      swap_entries(st, best, run.fixed_end);
      st.reflection(run.fixed_end).weight() = 0.0f;
      wanted -= 1.0;
    }
  }
  // The entries behind the block are ordered by E for the phase relations, also when the
  // structure phased fewer reflections than asked for.
  for (int e = P + 8; e <= reflection_end; e += 4)
    st.reflection(e).weight() = static_cast<SolverWord>(emod10(st.reflection(e).e_code()));

  const double na = st.esel.texp_na;
  // A negative texp_na asks for this table: -20 fixes up to twenty reflections and lists them, 20
  // fixes them without a list. PHAS reflections are in the block too and are listed first.
  if (run.fixed_end > P + 4 && na >= -NOT_GIVEN && na <= -0.5) {
    st.list("");
    st.list("");
    st.list(" Fixed phases");
    st.list("");
    st.list("    Code   h   k   l   E   Phih   k   l   E   Phih   k   l   E   Phih   k   l   E   Phi");
    st.list("");
    int on_line = 0;
    for (int e = P + 8; e <= run.fixed_end; e += 4) {
      int h, k, l;
      SXH2(st.reflection(e).index(), h, k, l);
      const int code = (e - P - 4) / 4;
      // The half rounds to the nearest degree and 720 lifts negative phases: 359.7 becomes 1080.2,
      // which prints as 0, not 360.
      const int phi = itrunc(std::fmod(st.reflection(e).phase() + 720.5, 360.0));
      fortio::Record(line) << I(7) << code << lit(".") << I(4) << h << k << l << F(6, 3)
                           << emod10(st.reflection(e).e_code()) << I(4) << phi;
      if (++on_line == 4) {
        st.list(line);
        line.clear();
        on_line = 0;
      }
    }
    if (on_line > 0) {
      st.list(line);
      line.clear();
    }
  }
  sort_and_end(st, run);
}

}  // namespace orvex::solve

namespace orvex {

// The run record links the two steps: start_phases reads its map code, start time and fixed block,
// so normalise_reflections has to come first.
void SX2C(SolverState& st) {
  solve::NormaliseRun run;
  solve::normalise_reflections(st, run);
  solve::start_phases(st, run);
}

}  // namespace orvex
