// Run-time routines of the solution program: job name, banners, clock, Stop poll, termination,
// packing of names and indices, and the record sort.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "fortio/edit.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/state.hpp"
#include "syskit/clock.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/scratch_file.hpp"

namespace orvex {

namespace fs = std::filesystem;

int nint(double x) noexcept { return static_cast<int>(x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5)); }

// ---- services of the host

void ZERO_SXS97(SolverState& st) {
  st.clear_storage();
  st.job().esc_request = 0;
  if (st.host.clear_shared) st.host.clear_shared();
}

std::string SXGETARG(const SolverState& st, std::size_t length) {
  std::string name = st.host.structure_name.substr(0, std::min<std::size_t>(80, st.host.structure_name.size()));
  name.resize(length, ' ');
  return name;
}

namespace {
// The listing's times are the process's CPU time, as it labels them.
double host_clock(SolverState& st) { return st.host.clock ? st.host.clock() : syskit::cpu_seconds(); }

// The window system's turns are paced by the wall clock: a run that waits uses no processor time.
double yield_clock(SolverState& st) { return st.host.clock ? st.host.clock() : syskit::CLOCK(); }

// "Www Mmm dd hh:mm:ss yyyy" of the local time now.
std::string date_text(SolverState& st) {
  if (st.host.date_text) {
    std::string t = st.host.date_text();
    t.resize(24, ' ');
    return t;
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  std::string t(buf);
  t.resize(24, ' ');
  return t;
}
}  // namespace

double ETIME_S97(SolverState& st, float t[2]) {
  if (t) {
    t[0] = 0;
    t[1] = 0;
  }
  return host_clock(st) - st.job().start_clock;
}

void SXCA_S97(const SolverWord* a, SolverWord* b, int n) noexcept {
  // Ascending on purpose: an overlapping copy upwards repeats the first words, as the phases
  // expect of it.
  for (int i = 0; i < n; ++i) b[i] = a[i];
}

void SXZA_S97(SolverWord* a, int n) noexcept {
  for (int i = 0; i < n; ++i) a[i] = 0;
}

// ---- job name and banners

void SXNM_S97(SolverState& st) {
  // The project's name as it stands, blanks inside it included: its files are "name.res" and
  // "name.fin", and a name squeezed together would write a result file nobody reads.
  const std::string arg = SXGETARG(st, 80);
  const std::string name(xtalmath::trim(arg));
  st.text.job_name = name;
  st.ctl.job_name_length() = static_cast<int>(name.size());
  if (name.empty()) {
    st.window("");
    st.window(" ** BAD COMMAND LINE **");
    st.window("");
    SXIT_S97(st);
  }
}

void SXTL_S97(SolverState& st) {
  const std::string d = date_text(st);
  const std::string plus(63, '+');
  std::string text;
  text += "\n\n";
  text += " " + plus + "\n";
  text += " +  SHELXS-97  -  CRYSTAL STRUCTURE SOLUTION  - Orvex VERSION  +\n";
  text += " +  " + xtalmath::padded("Orvex: Patterson and direct methods", 45) + "Release 97-2  +\n";
  text += " +  " + xtalmath::padded(st.text.job_name, 22) + " started at " + d.substr(11, 8) + " on " + d.substr(8, 2) +
          " " + d.substr(4, 3) + " " + d.substr(20, 4) + "  +\n";
  text += " " + plus + "\n";
  st.list(text);
  if (!st.job().automatic_run) st.window(text);
  SXFL(st);
}

double SXTI_S97(SolverState& st) {
  double t = ETIME_S97(st);
  // A reading well below the last one means the clock passed midnight.
  while (t <= st.ctl.last_clock - 0.1) t += 86400.0;
  st.ctl.last_clock = t;
  return t;
}

void SXTM(SolverState& st, double& t, int unit) {
  const double old = t;
  t = SXTI_S97(st);
  if (t < 0) return;
  std::string line;
  fortio::append(line, fortio::F(10, 1), t - old);
  line += " seconds CPU time";
  st.write_unit(unit, "");
  st.write_unit(unit, line);
}

void SXFL(SolverState&) noexcept {}

void SXCC_S97(SolverState& st) {
  // The window system gets its turn at most every 50 ms, however often the phases poll.
  const double now = yield_clock(st);
  if (now - st.last_yield >= 0.05 || now < st.last_yield) {
    st.last_yield = now;
    if (st.host.yield) st.host.yield();
  }
  SolverJobControl& job = st.job();
  if (job.esc_request == 1) {
    job.esc_request = 0;
    if (st.ctl.time_limit >= -1.5) {
      st.ctl.time_limit = -2.0;
      st.window("");
      st.window("   ** Stop Button pressed - finishing off **");
      st.window("");
    }
  }
}

int SXFN_S97(SolverState& st) {
  const fs::path wanted = st.path_of(st.text.job_name + ".fin");
  const auto found = syskit::resolve_case(wanted);
  if (!found || !syskit::is_file(*found)) return 0;
  try {
    syskit::remove_file(*found);
  } catch (const std::exception&) {}
  return -1;
}

void SXPG_S97(SolverState& st, int unit) { st.write_unit(unit, " \f"); }

[[noreturn]] void SXIT_S97(SolverState& st) {
  const double t = SXTI_S97(st);
  const std::string d = date_text(st);
  const std::string plus(77, '+');
  std::string line =
      " +  " + xtalmath::padded(st.text.job_name, 17) + " finished at " + d.substr(11, 8) + "   Total CPU time:";
  fortio::append(line, fortio::F(10, 1), t - st.ctl.start_clock);
  line += " secs  +";
  const std::string text = "\n " + plus + "\n" + line + "\n " + plus;
  st.both(text);
  st.close_listing();
  st.close_result();
  st.close_instructions();
  st.close_reflections();
  for (ScratchFile* f : {&st.scratch_d, &st.scratch_a, &st.scratch_b, &st.scratch_c}) f->clear();
  // Scratch files of an earlier program version or a crashed run go with the run's end: this user's own only.
  for (const char* name : {"file32.tmp", "file4.tmp", "file8.tmp", "file9.tmp"})
    syskit::remove_scratch_file(st.path_of(name).parent_path(), name);
  st.job().stop = 1;
  throw SolverRunEnded();
}

[[noreturn]] void SXER_S97(SolverState& st, std::string_view text) {
  st.list("");
  st.list(" ** " + std::string(text) + " **");
  // An error of the instructions names the card, so that the user need not search the file for it.
  const std::string place = st.text.card_line > 0 ? instruction_card_place(st) : std::string();
  if (!place.empty()) st.list(" ** " + place);
  st.list("");
  // The box names the card too, unless the message does already.
  const bool named =
      place.empty() || text.find(std::string(instruction_file_name) + " (line") != std::string_view::npos;
  if (st.host.info_box) st.host.info_box(named ? std::string(text) : std::string(text) + ": " + place);
  // A result the error cut off before its END card would be called cut short by every reader of it: it is
  // closed with the card, and the window says that it holds only what the run wrote before the error.
  if (st.result_open() && !st.result_ended()) {
    st.result("END");
    st.window(" ** The run ended before its result was complete: END added to the result file");
  }
  SXIT_S97(st);
}

std::string instruction_card_place(const SolverState& st) {
  const std::string_view card = xtalmath::trim_right(st.text.card);
  return "in " + std::string(instruction_file_name) + " (line " + std::to_string(st.text.card_line) +
         "): " + std::string(card);
}

// ---- packing

void SXUC_S97(char& c) noexcept {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void SXPS_S97(SolverWord& w, std::string_view text) noexcept {
  char b[4] = {' ', ' ', ' ', ' '};
  std::memcpy(b, text.data(), std::min<std::size_t>(4, text.size()));
  std::memcpy(&w, b, 4);
}

std::string SXUS_S97(SolverWord w) {
  char b[4];
  std::memcpy(b, &w, 4);
  return std::string(b, 4);
}

void SXPN_S97(SolverWord& w, int n) noexcept {
  std::string t;
  fortio::append(t, fortio::I(4), n < 0 ? -static_cast<long long>(n) : static_cast<long long>(n));
  const std::size_t first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first);
  SXPS_S97(w, t);
}

namespace {

// A packed index is a whole number: on whole numbers, integer steps give exactly what the floating-point
// ones give (no quotient there lies within rounding of a half), without two divisions and three calls to
// floor, in loops over every reflection of the run. False for any other word.
inline bool unpack_whole(double p, int& h, int& k, int& l, bool& l_negative_zero) noexcept {
  if (!(std::fabs(p) < 1.0e9) || p != std::trunc(p)) return false;
  const auto q = static_cast<std::int64_t>(p);
  const PackedComponents c = unpack_components(q);
  h = c.h;
  k = c.k;
  l = c.l;
  // trunc of a value in (-1, 0) is -0.
  l_negative_zero = c.l == 0 && q + 20000 < 0;
  return true;
}

}  // namespace

void SXH2(double p, double& h, double& k, double& l) noexcept {
  int hi, ki, li;
  bool negative_zero;
  if (unpack_whole(p, hi, ki, li, negative_zero)) {
    h = hi;
    k = ki;
    l = negative_zero ? -0.0 : static_cast<double>(li);
    return;
  }
  l = std::trunc(p / 40000.0 + 0.5);
  const double r = nint(p - 40000.0 * l);
  k = nint(r / 200.0);
  h = nint(r - 200.0 * k);
}

void SXH2(double p, int& h, int& k, int& l) noexcept {
  bool negative_zero;
  if (unpack_whole(p, h, k, l, negative_zero)) return;
  double hh, kk, ll;
  SXH2(p, hh, kk, ll);
  h = static_cast<int>(hh);
  k = static_cast<int>(kk);
  l = static_cast<int>(ll);
}

void SXQS(int n, int k, int m, SolverWord* a) {
  const int len = m < 0 ? -m : m;
  if (len < 1 || len > 10) throw std::invalid_argument("SXQS: record length " + std::to_string(m));
  const int count = n / len;
  if (count < 2) return;
  int gap = 1;
  while (gap < count) gap = 3 * gap + 1;
  std::array<SolverWord, 10> held{};
  const bool descending = m < 0;
  for (gap /= 3; gap >= 1; gap /= 3) {
    for (int i = gap; i < count; ++i) {
      std::copy_n(a + i * len, len, held.begin());
      const SolverWord key = held[static_cast<std::size_t>(k)];
      int j = i;
      while (j >= gap) {
        const SolverWord other = a[(j - gap) * len + k];
        const bool move = descending ? other < key : other > key;
        if (!move) break;
        std::copy_n(a + (j - gap) * len, len, a + j * len);
        j -= gap;
      }
      std::copy_n(held.begin(), len, a + j * len);
    }
  }
}

}  // namespace orvex
