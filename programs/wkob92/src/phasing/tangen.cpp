/*
 * Runs the multisolution tangent procedure: it builds many sets of starting phases, refines and
 * scores them, and keeps and ranks the best. TANGEN sorts the starting set into classes, turns it
 * into codes, plans the number of trials and then loops over batches. StartGenerator makes the
 * starts one after another, refine_batch works on them in parallel, and the results are stored in
 * trial order. A phase code holds degrees in its thousands and a weight in its last three digits,
 * while negative codes mark symbols whose phase varies between trials. Reflection numbers start at
 * 1, and a phase of zero is written as 360.
 */
#include "wkob92/tangen.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <thread>

#include "fields.hpp"
#include "syskit/processors.hpp"
#include "wkob92/fom.hpp"
#include "wkob92/weighted_tangent.hpp"

namespace wkob92 {

namespace {
constexpr double pi = 3.14159265358979323846;
// Turns a reflection number into a vector index. Called with n + 1 it also serves as the length of
// a vector for n reflections.
std::size_t ix(int n) { return static_cast<std::size_t>(n - 1); }
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
int phase_of_code(int code) {
  const int p = (std::abs(code) / 1000) % 360;
  return p == 0 ? 360 : p;
}
}  // namespace

// Fills f with the first n Fibonacci numbers, at most 15, and zeros after them. Returns the last
// one filled, or 1 when n is 2 or less.
int IU(int n, std::array<int, 15>& f) {
  f.fill(0);
  const int m = std::clamp(n, 0, 15);
  for (int i = 0; i < m; ++i)
    f[static_cast<std::size_t>(i)] =
        i < 2 ? 1 : f[static_cast<std::size_t>(i - 1)] + f[static_cast<std::size_t>(i - 2)];
  return n <= 2 ? 1 : f[static_cast<std::size_t>(m - 1)];
}

// Gives the gamma function of n / 2 by recurrence from its value at 1/2 (odd n) or 1 (even n). For
// n = 5 the product is sqrt(pi) * 0.5 * 1.5, about 1.329.
double GAMFU(int n) {
  double g = n % 2 == 1 ? std::sqrt(pi) : 1.0;
  for (int k = n % 2 == 1 ? 3 : 4; k <= n; k += 2) g *= (k - 2) / 2.0;
  return g;
}

// Multiplies by 65539 modulo 2^31 and scales the result to 0 <= r < 1. Unsigned arithmetic makes
// the overflow well defined. The return value is the seed for the next draw; a seed of 0 stays 0.
std::int32_t RANDU(std::int32_t seed, double& r) {
  const std::uint32_t u = static_cast<std::uint32_t>(seed) * 65539u;
  std::int32_t iy = static_cast<std::int32_t>(u);
  // Adding 2^31 with wraparound clears the top bit, which completes the reduction modulo 2^31.
  if (iy < 0) iy = static_cast<std::int32_t>(static_cast<std::uint32_t>(iy) + 2147483648u);
  r = iy * (1.0 / 2147483648.0);
  return iy;
}

// Jumps over the given number of draws by repeated squaring, with the same result as calling RANDU
// that often. For 5 draws, binary 101, it multiplies by the first and fourth powers. Masked
// factors stay below 2^31, so their product fits in 64 bits.
std::int32_t RANDU_ahead(std::int32_t seed, std::uint64_t draws) {
  std::uint64_t result = static_cast<std::uint32_t>(seed) & 0x7fffffffu, base = 65539, e = draws;
  constexpr std::uint64_t mask = 0x7fffffffu;
  while (e > 0) {
    if (e & 1u) result = (result * base) & mask;
    base = (base * base) & mask;
    e >>= 1u;
  }
  return static_cast<std::int32_t>(result);
}

// Builds n integers in descending order from Fibonacci differences, then picks an even number of
// steps for the shared variable. For n = 3, s starts at 5 and the integers are 5, 4, 3; q is 50,
// dxp about 0.060, and 17 intervals are raised to 18, so dx is 20 degrees. n can be at most 16,
// because the sum reads n - 1 of the 15 entries of f.
MagicIntegers MAGIC(int n) {
  MagicIntegers mi;
  if (n <= 1) {
    mi.m = {1};
    mi.intervals = 4;
    mi.dx = 90.0;
    return mi;
  }
  std::array<int, 15> f{};
  IU(n - 1, f);
  int s = 1;
  for (int i = 0; i < n - 1; ++i) s += f[static_cast<std::size_t>(i)];
  s = 2 * s - 1;
  double q = 0.0;
  for (int i = 0; i < n; ++i) {
    mi.m.push_back(s);
    q += static_cast<double>(s) * s;
    if (i < 15) s -= f[static_cast<std::size_t>(i)];
  }
  const double dxp = (2.0 / std::sqrt(pi)) * std::exp((std::log(GAMFU(n + 1)) - (n / 2.0) * std::log(q)) / (n - 1));
  int intervals = static_cast<int>(1.0 / dxp) + 1;
  if (intervals % 2 == 1) ++intervals;
  mi.intervals = intervals;
  mi.dx = 360.0 / intervals;
  return mi;
}

namespace {

// The starting phases and weights of successive trials: an odometer over the magic variable, the
// two-valued symbols and the enantiomorph alternatives, or random draws (WEIPHA).
class StartGenerator {
 public:
  StartGenerator(const PhasingProblem& pb, const TangentSettings& set, std::vector<int> codes, int g, int nsym,
                 double x, double dx, std::int32_t seed)
      : pb_(pb),
        set_(set),
        codes_(std::move(codes)),
        g_(g),
        nsym_(nsym),
        x_(x),
        dx_(dx),
        seed_(seed),
        counter_(set.max_trials),
        a_(set.enantiomorph) {}

  // Fills the next trial's start; false when every combination has been produced.
  bool next(std::vector<int>& phase, std::vector<float>& weight, const std::vector<int>& symbols) {
    std::fill(phase.begin(), phase.end(), 0);
    bool done = false;
    // The guard bounds the search in case the enantiomorph test turns down one combination after
    // another.
    for (int guard = 0; guard < 1000000; ++guard) {
      done = advance(phase, weight);
      if (!done || !skip_for_enantiomorph(phase, weight)) break;
    }
    // The alternatives turn over only after the odometer has run out. By then it has wrapped back
    // to its first combination, so the whole cycle repeats with the mirrored phases.
    if (!done && !pb_.centrosymmetric) done = next_enantiomorph_alternative(phase);
    if (set_.random_mode) {
      if (--counter_ < 0) return false;
      for (int n : symbols) {
        double r = 0.0;
        seed_ = RANDU(seed_, r);
        int p = static_cast<int>(std::lround(r * 360.0));
        const TangentReflection& ref = pb_.at(n);
        if (ref.restricted()) {
          const int a = ref.restriction_angle();
          const int d = std::abs(reduce_degrees(p - a));
          // Takes the shorter way round the circle. For a drawn 350 and an angle of 0, d is 350
          // and to_a is 10, so the phase snaps to 0 and not to 180.
          const int to_a = std::min(d, 360 - d);
          p = to_a < 90 ? a : a + 180;
        }
        p %= 360;
        phase[ix(n)] = p == 0 ? 360 : p;
      }
      return true;
    }
    return done;
  }
  std::int32_t seed() const { return seed_; }

 private:
  // Steps to the next combination and writes its phases and weights. x_ is the fastest wheel; when
  // it wraps, the carry passes to the two-valued symbols in reflection order. False means that
  // every wheel has wrapped.
  bool advance(std::vector<int>& phase, std::vector<float>& weight) {
    bool done = false;
    if (g_ != 1) {
      x_ -= dx_;
      // With dx 20 and a first value of -370, x_ runs down to -710, which makes 18 steps. The next
      // value, -730, fails the test and goes back to -370 with a carry.
      if (x_ > -720.1)
        done = true;
      else
        x_ += 360.0;
    }
    const bool random = set_.random_mode;
    for (int n = 1; n <= pb_.size(); ++n) {
      int& code = codes_[ix(n)];
      const TangentReflection& ref = pb_.at(n);
      if (code == 0) {
        weight[ix(n)] = 0.0f;
        phase[ix(n)] = 0;
      } else if (code > 0) {
        const int r = code % 1000;
        // Last digits below 100 are an encoded weight in hundredths, converted by BESINV; from 100
        // up they mean full weight.
        weight[ix(n)] = r >= 100 ? 100.0f : BESINV(static_cast<float>(r) * 0.01f);
        phase[ix(n)] = phase_of_code(code);
      } else if (ref.restricted()) {
        if (!done) {
          // Switches the phase by 180 degrees. From -450000 (90 degrees) it goes to -630000 (270
          // degrees) and stops the carry; the next step reaches -810000, is put back to -450000
          // and lets the carry go on.
          code -= 180000;
          if (code + 720000 <= 0)
            code += 360000;
          else
            done = true;
        }
        weight[ix(n)] = random ? 0.8f : 100.0f;
        phase[ix(n)] = phase_of_code(code);
      } else {
        weight[ix(n)] = random ? 0.25f : set_.symbol_weights[static_cast<std::size_t>(std::clamp(nsym_, 1, 12) - 1)];
        // The code is a negated magic integer and x_ is negative, so the product is positive. Code
        // -3 with x_ = -370 gives 1110, which is 30 degrees.
        const double v = std::fmod(code * x_, 360.0);
        const int p = static_cast<int>(std::trunc(v + 0.5));
        phase[ix(n)] = p == 0 ? 360 : p;
      }
    }
    return done;
  }

  // A combination whose enantiomorph-fixing phase lies on the wrong side is passed over.
  bool skip_for_enantiomorph(std::vector<int>& phase, std::vector<float>& weight) {
    if (set_.random_mode || pb_.centrosymmetric || a_[0] == 0) return false;
    const int n = std::abs(a_[0]);
    // A fixing reflection that has no weight yet is given one, so that its phase counts in the
    // refinement.
    if (weight[ix(n)] == 0.0f) weight[ix(n)] = pb_.at(n).restricted() ? 100.0f : 5.5f;
    const DegreeTable& t = DegreeTable::get();
    const int p = reduce_degrees(phase[ix(n)]);
    // A positive a_[0] asks for a positive sine and a negative one for a positive cosine. A phase
    // of 300 is thus passed over in the first case and kept in the second.
    return (a_[0] > 0 && t.sin[static_cast<std::size_t>(p)] <= 0.0f) ||
           (a_[0] < 0 && t.cos[static_cast<std::size_t>(p)] <= 0.0f);
  }

  // Works as a binary counter on the signs of a_[1] to a_[3], where a zero ends the list. From +,+
  // it goes to -,+ then +,- then -,-, after which no positive entry is left and it returns false.
  bool next_enantiomorph_alternative(std::vector<int>& phase) {
    int k = 0;
    for (int i = 1; i <= 3; ++i) {
      const int a = a_[static_cast<std::size_t>(i)];
      if (a == 0) return false;
      if (a > 0) {
        k = i;
        break;
      }
    }
    if (k == 0) return false;
    for (int i = 1; i <= k; ++i) {
      int& a = a_[static_cast<std::size_t>(i)];
      a = -a;
      int& code = codes_[ix(std::abs(a))];
      // Replaces the phase by its negative: 45200 becomes 315200, from 45 to 315 degrees. A second
      // call restores the code, as the counter needs when it sets an entry back.
      code = 360400 - code;
      phase[ix(std::abs(a))] = phase_of_code(code);
    }
    return true;
  }

  const PhasingProblem& pb_;
  const TangentSettings& set_;
  std::vector<int> codes_;
  int g_;
  int nsym_;
  double x_;
  double dx_;
  std::int32_t seed_;
  int counter_;
  std::array<int, 4> a_;
};

struct TrialResult {
  std::vector<int> phase;
  std::vector<float> weight;
  SetFigures figures;
  std::string text;  // the trial's own lines of the listing, in trial order once all are done
};

// Numbers twenty to a line, the first line after lead, the others after 41 blanks.
void list_numbers(std::ostream& out, const std::string& lead, const std::vector<int>& v) {
  out << lead;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0 && i % 20 == 0) out << "\n" << blanks(41);
    out << iw(v[i], 4);
  }
  out << "\n";
}

}  // namespace

namespace {

// The starting set by class of its starting value.
StartingSetIndex index_starting_set(const PhasingProblem& pb) {
  StartingSetIndex start;
  for (int n = 1; n <= pb.size(); ++n) {
    const TangentReflection& r = pb.at(n);
    if (r.z > 0.0f && r.weight >= 0.0f && start.origin.size() < 3)
      start.origin.push_back(n);
    else if (r.z < 0.0f)
      start.symbols.push_back(n);
    else if (r.z > 0.0f && r.weight < 0.0f)
      start.given.push_back(n);
  }
  return start;
}

// The trace of what the tangent stage was given (print level 2).
void print_given(std::ostream& out, const PhasingProblem& pb, const TangentSettings& set,
                 const StartingSetIndex& start) {
  const int n_all = pb.size();
  out << " nant=";
  for (int a : set.enantiomorph) out << iw(a, 4);
  out << " nrel=" << iw(static_cast<long long>(pb.relations.size()), 6) << "\n  contenuto  vettore  iorde  \n";
  for (std::size_t i = 0; i < pb.order.size(); ++i) out << iw(pb.order[i], 4) << ((i + 1) % 20 == 0 ? "\n" : "");
  out << "\n  contenuto  vettore  iz     \n";
  for (int n = 1; n <= n_all; ++n) out << iw(pb.at(n).start_code, 6) << (n % 10 == 0 ? "\n" : "");
  out << "\n";
  for (int n = 1; n <= n_all; ++n)
    out << iw(n, 5) << fw(pb.at(n).z, 9, 1) << iw(pb.at(n).start_code, 9) << fw(pb.at(n).weight, 9, 3) << "\n";
  int column = 0;
  for (int n = 1; n <= n_all; ++n) {
    const TangentReflection& r = pb.at(n);
    out << iw(n, 5) << iw(r.hkl.h, 4) << iw(r.hkl.k, 4) << iw(r.hkl.l, 4) << iw(r.restriction, 4)
        << iw(pb.known_phases ? r.reference : 360, 5) << fw(r.e, 7, 2) << "   ";
    if (++column == 3) {
      out << "\n";
      column = 0;
    }
  }
  out << "\n  icont =" << iw(static_cast<long long>(start.origin.size()), 6)
      << iw(static_cast<long long>(3 + start.symbols.size()), 6)
      << iw(static_cast<long long>((set.random_mode ? 496 : 15) + start.given.size()), 6)
      << " nsymb =" << iw(static_cast<long long>(start.symbols.size()), 6) << "\n";
}

// The starting codes of the trials and how many alternatives they span.
struct StartCodes {
  std::vector<int> codes;         // by reflection
  std::vector<int> starting_set;  // reflections with a code
  int two_valued = 0;             // b: sign alternatives, each doubling the combinations
  int general = 0;                // g: general-phase symbols
  int first_two_valued = 0;
};

// Translates start codes into the form StartGenerator steps through. General symbols stay at -1
// until plan_trials gives them their integers, so that call must come before the generator is
// built.
StartCodes start_codes(const PhasingProblem& pb, const TangentSettings& set) {
  const int n_all = pb.size();
  StartCodes sc;
  sc.codes.assign(ix(n_all + 1), 0);
  const int a1 = std::abs(set.enantiomorph[0]);
  for (int n = 1; n <= n_all; ++n) {
    int code = pb.at(n).start_code;
    if (code <= -2)
      code = 0;
    else if (code == -1 && pb.at(n).restricted()) {
      // Restriction steps are 15 degrees, counted from 1. Restriction 7 gives -450000, which reads
      // as 90 degrees, with 270 as its alternative.
      code = -360000 - ((pb.at(n).restriction - 1) % 12) * 15000;
      ++sc.two_valued;
      if (sc.first_two_valued == 0) sc.first_two_valued = n;
    } else if (code == -1) {
      ++sc.general;
    } else if (code >= 0 && code % 1000 > 100 && n == a1) {
      // This phase is given and does not vary. Counting it as two-valued offsets the halving that
      // plan_trials applies for an enantiomorph reflection.
      ++sc.two_valued;
    }
    sc.codes[ix(n)] = code;
    if (code != 0) sc.starting_set.push_back(n);
  }
  for (int i = 1; i <= 3; ++i) sc.two_valued += set.enantiomorph[static_cast<std::size_t>(i)] > 0 ? 1 : 0;
  return sc;
}

// How the trials go: their number, and for a permutation start the magic integers of its symbols.
struct TrialPlan {
  int ntrials = 0;
  int nsym = 0;
  int intervals = 0;  // g: magic-integer permutations (1 without general symbols)
  MagicIntegers magic;
};

// Plans the trials, giving the general symbols their magic integers in sc.codes.
TrialPlan plan_trials(std::ostream& out, const PhasingProblem& pb, const TangentSettings& set,
                      const StartingSetIndex& start, StartCodes& sc) {
  TrialPlan plan;
  std::vector<int>& codes = sc.codes;
  const int a1 = std::abs(set.enantiomorph[0]);
  if (set.random_mode) {
    plan.intervals = plan.ntrials = set.max_trials;
    out << "\n"
        << blanks(11) << "          the number of random phases is"
        << iw(static_cast<long long>(start.symbols.size()), 5) << "\n";
    out << blanks(11) << "      the total number of trials will be" << iw(plan.ntrials, 5) << "\n";
    return plan;
  }
  if (sc.general == 0) {
    // The generator steps before it delivers. Without a magic variable to absorb that step, the
    // first two-valued symbol is set one step back, so that trial 1 starts from its first value.
    if (sc.first_two_valued != 0) codes[ix(sc.first_two_valued)] += 180000;
    plan.intervals = 1;
  } else {
    plan.nsym = sc.general;
    plan.magic = MAGIC(sc.general);
    const MagicIntegers& magic = plan.magic;
    plan.intervals = magic.intervals;
    std::size_t k = 0;
    // The integers are in descending order, so the enantiomorph-fixing reflection gets the
    // largest; the others follow in reflection order.
    if (a1 != 0 && !pb.at(a1).restricted() && codes[ix(a1)] == -1) codes[ix(a1)] = -magic.m[k++];
    for (int n = 1; n <= pb.size(); ++n)
      if (codes[ix(n)] == -1 && !pb.at(n).restricted() && k < magic.m.size()) codes[ix(n)] = -magic.m[k++];
    if (set.print_level != 0) {
      out << "\n"
          << blanks(3) << "sequence of" << iw(plan.nsym, 4) << "  m. i. (no. of intervals =" << iw(plan.intervals, 5)
          << " dx =" << fw(magic.dx, 8, 4) << " )\n"
          << blanks(5);
      for (auto m = magic.m.rbegin(); m != magic.m.rend(); ++m) out << iw(*m, 7);
      out << "\n";
    }
  }
  // Two symbols with two values and 18 intervals give 4 * 18 = 72 trials, or 36 when an
  // enantiomorph reflection rules out half of them. The cap of 20 keeps the shift within range.
  plan.ntrials = (1 << std::min(sc.two_valued, 20)) * plan.intervals;
  if (set.enantiomorph[0] != 0 && !pb.centrosymmetric) plan.ntrials /= 2;
  out << "\n" << blanks(11) << "     the total number of permutations is" << iw(plan.ntrials, 5) << "\n";
  return plan;
}

// The listing's lines of a trial's starting phases and weights (all-sets listing).
std::string starting_phases_text(const TrialResult& r, int number, int ntrials, const std::vector<int>& starting_set) {
  std::ostringstream t;
  if (number <= ntrials)
    list_numbers(t, "\n" + blanks(5) + "trial no." + iw(number, 4) + blanks(3) + "starting set phases" + blanks(3),
                 starting_set);
  std::vector<int> phases;
  std::ostringstream weights;
  weights << blanks(41);
  for (std::size_t i = 0; i < starting_set.size(); ++i) {
    phases.push_back(r.phase[ix(starting_set[i])]);
    if (i > 0 && i % 20 == 0) weights << "\n" << blanks(41);
    weights << fw(r.weight[ix(starting_set[i])], 4, 2);
  }
  list_numbers(t, blanks(41), phases);
  t << weights.str() << "\n";
  return t.str();
}

// One trial refined and scored, its own lines of the listing kept with it.
void refine_and_score(const TangentContext& ctx, const ExpectedAlphas& expected, const TangentSettings& set,
                      TrialState& st, TrialResult& r) {
  const PhasingProblem& pb = ctx.problem;
  st.phase = r.phase;
  st.weight = r.weight;
  const int number = r.figures.row.trial;
  std::ostringstream t;
  refine_trial(ctx, st, number == set.detailed_trial ? &t : nullptr);
  r.phase = st.phase;
  r.weight = st.weight;
  r.figures = score_phase_set(pb, ctx.solved, expected, set, r.phase, r.weight, number);
  const FomRow& row = r.figures.row;
  if (set.print_all) {
    t << "\n" << blanks(4) << "trial no." << iw(number, 4) << blanks(3);
    if (pb.known_phases) t << "error =" << fw(row.error, 7, 2) << " weighted error =" << fw(row.werror, 7, 2);
    t << " undetermined phases =" << iw(row.undetermined, 4) << "\n\n\n";
  }
  if (std::find(set.listed_trials.begin(), set.listed_trials.end(), number) != set.listed_trials.end()) {
    t << " ";
    for (int k = 0; k < 4; ++k) t << "   code    h   k  l  phi alpha";
    for (int n = 1; n <= pb.size(); ++n) {
      if ((n - 1) % 4 == 0) t << "\n";
      const TangentReflection& ref = pb.at(n);
      t << iw(n, 7) << iw(ref.hkl.h, 4) << iw(ref.hkl.k, 4) << iw(ref.hkl.l, 4) << iw(r.phase[ix(n)], 5)
        << fw(std::sqrt(st.alpha2[ix(n)]), 6, 1);
    }
    t << "\n";
  }
  // Text is collected here and not written to the listing, since trials of a batch finish in no
  // fixed order. It is appended to the starting phases already stored by TANGEN.
  r.text += t.str();
}

// The first `filled` trials of a batch, refined on up to one thread per trial state.
void refine_batch(const TangentContext& ctx, const ExpectedAlphas& expected, const TangentSettings& set,
                  std::vector<TrialResult>& results, std::size_t filled, std::vector<TrialState>& states) {
  // The shared counter hands out each index once, so no two threads write to the same result, and
  // every thread keeps to its own state. The calling thread works as number 0, and the joins
  // finish the batch before the results are read.
  std::atomic<std::size_t> next{0};
  auto work = [&](unsigned t) {
    for (std::size_t i = next++; i < filled; i = next++) refine_and_score(ctx, expected, set, states[t], results[i]);
  };
  const unsigned used = static_cast<unsigned>(std::min<std::size_t>(states.size(), filled));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < used; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();
}

// Two more trials from the known phases: refined, and as they stand.
void offer_reference_trials(const TangentContext& ctx, const ExpectedAlphas& expected, const TangentSettings& set,
                            TrialState& st, PhaseSetStore& store, const CheckReflections& check, int trial) {
  const PhasingProblem& pb = ctx.problem;
  for (int extra = 0; extra < 2; ++extra) {
    // The known phases are loaded again for the second pass, because the refinement has
    // overwritten them.
    for (int n = 1; n <= pb.size(); ++n) {
      const int ref = pb.at(n).reference;
      st.phase[ix(n)] = ref == 0 ? 360 : ref;
      st.weight[ix(n)] = ctx.solved.empty(n) ? 0.0f : (extra == 0 ? 100.0f : 1.0f);
    }
    if (extra == 0) refine_trial(ctx, st);
    SetFigures f = score_phase_set(pb, ctx.solved, expected, set, st.phase, st.weight, trial + 1 + extra);
    store.offer(f.row, st.weight, st.phase, check, true);
  }
  store.unscore_reference_trials();
}

}  // namespace

TangentOutcome TANGEN(std::ostream& out, StructureFile& file, const PhasingProblem& pb, TangentSettings& set,
                      const CheckReflections& check) {
  TangentOutcome outcome;
  const int n_all = pb.size();
  out << "\n\n\n " << std::string(120, '+') << "\n\n" << blanks(42) << "***   tangent formula section   ***\n\n";

  const StartingSetIndex start = index_starting_set(pb);
  if (set.print_level >= 2) print_given(out, pb, set, start);
  StartCodes sc = start_codes(pb, set);
  const TrialPlan plan = plan_trials(out, pb, set, start, sc);
  const int ntrials = plan.ntrials;

  // A request of 300 stands for as many sets as there are trials. Either way the number kept lies
  // between 1 and 300.
  int nsets = set.sets_to_store == 300 ? ntrials : set.sets_to_store;
  nsets = std::max(1, std::min({nsets, ntrials, 300}));
  out << blanks(10) << "the maximum number of sets stored will be " << iw(nsets, 4) << "\n";
  // A fixed seed makes the random starts the same in each test run.
  if (set.test) set.seed = 67543;

  // The two further places are for the refined and unrefined known phases offered after the last
  // trial.
  PhaseSetList list = PhaseSetList::create(file, nsets + (set.keep_reference_sets && pb.known_phases ? 2 : 0), n_all);
  PhaseSetStore store(list, nsets, pb.known_phases, set.keep_reference_sets);

  double x = 0.0;
  if (!set.random_mode && plan.intervals != 1) {
    // Sets x so that the generator's first step lands just below -360. With dx 20 it starts at
    // -350 and the first trial uses -370. The shift of 90 degrees goes with the cosine test for a
    // negative enantiomorph entry.
    x = plan.magic.dx / 2.0 - 360.0 - (set.enantiomorph[0] < 0 ? 90.0 : 0.0);
    while (x <= -360.1) x += plan.magic.dx;
    if (set.print_all)
      out << blanks(5) << "the number of magic integer permutations is" << iw(plan.intervals, 5) << "\n\n";
  }
  // The generator takes its own copy of the codes and changes it as it steps.
  StartGenerator generator(pb, set, sc.codes, plan.intervals, plan.nsym, x, plan.magic.dx, set.seed);

  const TangentContext ctx(pb, set, start);
  const ExpectedAlphas expected = expected_alphas(pb, ctx.solved);
  FigureTrackers trackers;

  // By default one thread per CPU this process may use (its affinity mask and control-group quota).
  unsigned threads =
      set.threads > 0 ? static_cast<unsigned>(set.threads) : static_cast<unsigned>(syskit::usable_cpus());
  // Starts are made in order (they are cheap and carry the odometer and the seed); the refinements of a
  // batch run in parallel; the keeping follows in trial order, so the outcome does not depend on threads.
  const std::size_t batch = std::max<std::size_t>(1, threads * 4);
  std::vector<TrialResult> results(batch);
  std::vector<TrialState> states(threads);
  for (TrialState& s : states) s.resize(n_all, static_cast<int>(pb.weak.size()));
  int trial = 0;
  bool more = true;
  float last_cfom = -0.1f;
  float best_cfom = 0.0f;
  while (more && !outcome.stopped_early) {
    std::size_t filled = 0;
    while (filled < batch) {
      TrialResult& r = results[filled];
      r.phase.assign(ix(n_all + 1), 0);
      r.weight.assign(ix(n_all + 1), 0.0f);
      const int number = trial + static_cast<int>(filled) + 1;
      const bool go = generator.next(r.phase, r.weight, start.symbols);
      // Without symbols the generator may return false on its first call, yet the start it filled
      // in is still used as trial 1.
      if (!go && !(start.symbols.empty() && number == 1)) {
        more = false;
        break;
      }
      r.figures.row.trial = number;
      r.text.clear();
      if (set.print_all) r.text = starting_phases_text(r, number, ntrials, sc.starting_set);
      ++filled;
      if (start.symbols.empty() && !go) {
        more = false;
        break;
      }
    }
    refine_batch(ctx, expected, set, results, filled, states);
    for (std::size_t i = 0; i < filled; ++i) {
      const TrialResult& r = results[i];
      ++trial;
      out << r.text;
      // The trackers must take in a trial before its figures are printed, since the printing reads
      // them.
      trackers.add(r.figures);
      if (set.print_all) print_set_figures(out, r.figures, trackers);
      store.offer(r.figures.row, r.weight, r.phase, check, false);
      last_cfom = r.figures.row.cfom;
      best_cfom = std::max(best_cfom, last_cfom);
      if (set.progress) set.progress(trial, ntrials, last_cfom, best_cfom);
      if (last_cfom > set.cfom_limit) {
        // Later trials of the same batch have already been refined but are dropped here, so the
        // trial count ends at the one that passed the limit.
        outcome.stopped_early = true;
        out << "\n a set with  cfom greater than" << fw(set.cfom_limit, 6, 3) << " has been found.\n\n"
            << " the multisolution procedure has been stopped.\n\n";
        break;
      }
    }
  }
  set.seed = generator.seed();
  outcome.trials = trial;

  // Fewer sets than planned may exist after an early stop or after equivalent sets were turned
  // down. The limit is taken before the reference trials are offered, so those do not raise it.
  nsets = std::min({nsets, trial - store.equivalent_rejected(), store.kept()});
  if (pb.known_phases) offer_reference_trials(ctx, expected, set, states[0], store, check, trial);
  nsets = std::min(nsets, store.kept());
  const int nrows = std::max(0, std::min(nsets, store.scored()));
  if (store.zero_rejected() != 0)
    out << blanks(7) << "the number of sets rejected with cfom=0.0 is " << iw(store.zero_rejected(), 4) << "\n";
  if (store.equivalent_rejected() != 0)
    out << blanks(10) << "the number of equivalent sets rejected is " << iw(store.equivalent_rejected(), 4) << "\n\n";
  RankingSummary summary;
  summary.min_main = trackers.min_main;
  summary.max_main = trackers.max_main;
  const int nes = static_cast<int>(pb.enantiomorph_triplets.size() + pb.enantiomorph_quartets.size());
  outcome.status = rank_phase_sets(out, list, store, nrows, nes, n_all, summary, pb.known_phases,
                                   set.keep_reference_sets, outcome.cfom_by_rank, outcome.slot_by_rank);
  outcome.rows = nrows;
  outcome.equivalent = store.equivalent_rejected();
  outcome.zero_rejected = store.zero_rejected();
  // Slots count from 1, hence the shift when reading the store's rows.
  for (int s : outcome.slot_by_rank) outcome.rows_by_rank.push_back(store.rows()[ix(s)]);
  return outcome;
}

}  // namespace wkob92
