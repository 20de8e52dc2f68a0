// Phase 2 of the solution program, SX2B: the reflection data reduced to unique reflections in the
// run's word areas and scratch units, for the normalisation that follows.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "fortio/error.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/solve/merge.hpp"
#include "orvex/solve/operator_words.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/reflections.hpp"
#include "orvex/solve/resolution.hpp"
#include "orvex/solve/state.hpp"
#include "parallel.hpp"
#include "reflections_output.hpp"

namespace orvex {

using solve::ReductionSymmetry;

namespace {

static_assert(std::is_same_v<SolverWord, float>, "the unique-reflection records are word records");

constexpr int NC = SOLVER_VECTOR_SIZE;

// Writes text gathered with trailing newlines to one of the run's outputs.
template <class Out>
void flush(std::string& text, Out out) {
  if (text.empty()) return;
  if (text.back() == '\n') text.pop_back();
  out(std::string_view(text));
  text.clear();
}

ReductionSymmetry symmetry_of(SolverState& st) {
  ReductionSymmetry sym;
  const int ops = st.operator_count();
  for (int n = 0; n < ops; ++n)
    sym.operators.push_back(solve::operator_from_words(st.data.ptr(SolverState::operator_word(n + 1))));
  for (int n = 0; n < st.lattice_count(); ++n) {
    const LatticeRecord l = st.lattice(n);
    sym.lattice.push_back({l.translation(0), l.translation(1), l.translation(2)});
  }
  if (sym.lattice.empty()) sym.lattice.push_back({0, 0, 0});
  sym.noncentrosymmetric = st.cellsym.noncentrosymmetric >= 0.5f;
  // The first SFAC card refused operators that do not close to a group.
  sym.make_group();
  for (int i = 0; i < 6; ++i)
    sym.metric[static_cast<std::size_t>(i)] = st.cellsym.sin2_terms[static_cast<std::size_t>(i)];
  return sym;
}

solve::HklfSettings hklf_of(SolverState& st) {
  solve::HklfSettings h;
  h.code = st.hklf.code;
  h.scale = st.hklf.scale;
  for (std::size_t i = 0; i < 9; ++i) h.matrix[i] = st.hklf.matrix[i];
  h.condensed_start = st.hklf.condensed_start;
  return h;
}

// SCREENED_REFLECTION_SPOOL and the other word lists go to a scratch unit in blocks of NC
// words, collected in one of the vectors; a block is written whole once the next entry would not
// fit below `limit`.
class BlockWriter {
 public:
  BlockWriter(WordArea& buffer, ScratchFile& unit, int entry, int limit, SolverState& st, bool poll)
      : buf_(buffer), unit_(unit), entry_(entry), limit_(limit), st_(st), poll_(poll) {}

  SolverWord* next() {
    if (pos_ + entry_ > limit_) {
      unit_.write(buf_.all());
      pos_ = 1;
      if (poll_) SXCC_S97(st_);
    }
    SolverWord* p = buf_.ptr(pos_);
    pos_ += entry_;
    return p;
  }
  // The end mark in the first word of the next entry, the last block, and the rewind.
  void finish(SolverWord mark) {
    *next() = mark;
    unit_.write(buf_.all());
    unit_.rewind();
  }

 private:
  WordArea& buf_;
  ScratchFile& unit_;
  int entry_, limit_;
  SolverState& st_;
  bool poll_;
  int pos_ = 1;
};

// Room for the reflections of the file, so that the list grows without copies on large data.
std::size_t expected_reflections(SolverState& st) {
  std::size_t n = 4096;
  if (st.ctl.reflection_unit() != st.ctl.instruction_unit()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(st.host.reflection_file, ec);
    if (!ec) n = std::max(n, expected_hkl_records(size, std::size_t{1} << 22));
  }
  return n;
}

void finish_reading(SolverState& st, long read, long rejected, const std::array<double, 3>& max_abs, double max_sin2,
                    std::string& listing) {
  for (int i = 0; i < 3; ++i)
    st.limits.max_index[static_cast<std::size_t>(i)] = static_cast<SolverWord>(max_abs[static_cast<std::size_t>(i)]);
  st.limits.max_sin2 = static_cast<SolverWord>(std::min(max_sin2, 1.0));
  solve::write_reading_summary(listing, read, rejected, max_abs, st.limits.max_sin2);
  flush(listing, [&](std::string_view t) { st.list(t); });
  if (st.patt.maxat < -8e9f)  // PSEE: its limit as a sin²θ, within the data
    st.patt.psee_sin2_limit() = std::min(st.patt.psee_sin_limit() * st.patt.psee_sin_limit(), st.limits.max_sin2);
}

// What the reading says besides its counts (the records it left out, a blank line among the records),
// in the listing before the counts; the notice sink has told the user already.
void list_notes(const HklReading& reading, std::string& listing) {
  const std::vector<std::string> notes = reading.notes();
  if (notes.empty()) return;
  listing += '\n';
  for (const std::string& line : notes) listing.append(" ").append(line) += '\n';
}

// A run without a single usable reflection can only end: the project's result file stays as it was
// (a trial structure without atoms would take its place), and the user is told why.
void stop_without_reflections(SolverState& st, const fortio::LineSource* source) {
  std::string name = source ? source->name() : st.host.reflection_file.string();
  name = std::filesystem::path(name).filename().string();
  st.discard_result();
  SXER_S97(st, "No usable reflections were read from " + name + "; the result file was not changed");
}

// Reads the reflections with `read`. A file that cannot be read whole (of another layout, or failing
// part way) ends the run as one without reflections does, with the reader's words: nothing is computed
// from part of the data, and the project's result file stays as it was.
template <class Read>
void read_or_stop(SolverState& st, std::string& listing, Read read) {
  try {
    read();
  } catch (const fortio::Error& e) {
    flush(listing, [&](std::string_view t) { st.list(t); });
    st.discard_result();
    SXER_S97(st, std::string(e.what()) + "; the result file was not changed");
  }
}

// The unmerged path of the Patterson search (FMAP 3 and 5): the transformed reflections as read,
// and for PSEE the list of √|F²| values behind list pointer 6.
void unmerged_path(SolverState& st, const ReductionSymmetry& sym, const solve::HklfSettings& hklf, int fmap) {
  const HklReadOptions fields{fmap == 3 ? HklFields::intensity : HklFields::sigma};
  const bool psee = st.patt.maxat < -8e9f;
  int end = st.ctl.list_pointer(6) + 4;
  st.ctl.method_switch() = end;
  double largest = 0.0001;
  long accepted = 0;
  std::array<double, 3> max_abs{};
  double max_sin2 = 0;
  const auto& m = hklf.matrix;

  BlockWriter out(st.v1, st.scratch_d, 3, NC - 1 + 2, st, true);
  fortio::LineSource* src = st.reflections();
  HklReading reading(src ? src->name() : std::string(), fields);
  std::string listing;
  read_or_stop(st, listing, [&] {
    for (HklRecord r; src && solve::next_formatted_record(*src, reading, r) == HklLine::record;) {
      const int h = r.h, k = r.k, l = r.l;
      const double first = r.intensity, second = r.sigma;
      if (std::abs(h) > 99 || std::abs(k) > 99) continue;
      const double x[3] = {m(1, 1) * h + m(1, 2) * k + m(1, 3) * l, m(2, 1) * h + m(2, 2) * k + m(2, 3) * l,
                           m(3, 1) * h + m(3, 2) * k + m(3, 3) * l};
      if (solve::reduction_detail::off_integer(x[0]) + solve::reduction_detail::off_integer(x[1]) +
              solve::reduction_detail::off_integer(x[2]) >
          0.01)
        continue;
      const double hi = std::round(x[0]), ki = std::round(x[1]), li = std::round(x[2]);
      max_abs[0] = std::max(max_abs[0], std::fabs(hi));
      max_abs[1] = std::max(max_abs[1], std::fabs(ki));
      max_abs[2] = std::max(max_abs[2], std::fabs(li));
      const double p = hi + 200 * ki + 40000 * li;
      if (std::fabs(p) < 0.5) continue;  // 0 0 0 by a singular matrix: no reflection, and the lists' end mark
      const double s2 = sym.sin2theta(hi, ki, li);
      if (s2 > 1.0) continue;
      max_sin2 = std::max(max_sin2, s2);
      if (psee) {
        if (end + 8 > SOLVER_DATA_SIZE) SXER_S97(st, "TOO MANY REFLECTIONS FOR PSEE");
        end += ReflectionRecord::WORDS;
        const double e = std::sqrt(std::fabs(first));
        st.reflection(end).index() = static_cast<SolverWord>(p);
        st.reflection(end).e_code() = static_cast<SolverWord>(e);
        largest = std::max(largest, e);
      }
      ++accepted;
      SolverWord* w = out.next();
      w[0] = static_cast<SolverWord>(p);
      w[1] = static_cast<SolverWord>(first);
      w[2] = static_cast<SolverWord>(fmap == 5 ? second : 0.0);
    }
  });
  out.finish(0);
  st.ctl.method_switch() = end;

  // Every record before the closing one is read, those left out as unusable among them.
  const long read = reading.records() + reading.refused().count();
  list_notes(reading, listing);
  finish_reading(st, read, read - accepted, max_abs, max_sin2, listing);
  if (accepted == 0) stop_without_reflections(st, src);
  const double scale = 3 / largest;
  for (int i = st.ctl.list_pointer(6) + 8; i <= end; i += ReflectionRecord::WORDS)
    st.reflection(i).e_code() = static_cast<SolverWord>(st.reflection(i).e_code() * scale);
}

}  // namespace

void SX2B(SolverState& st) {
  const int lp6 = st.ctl.list_pointer(6);
  st.ctl.words_in_use() = lp6 + 7;  // the count word: highest word of SOLVER_DATA in use
  // Phase 1 keeps the lattice translations offset by 99.5; phase 3 puts the offset back.
  for (int n = 0; n < st.lattice_count(); ++n)
    for (int j = 0; j < 3; ++j) st.lattice(n).translation(j) -= 99.5f;
  for (int i = 61; i <= 64; ++i) st.D(i) = 0;

  const ReductionSymmetry sym = symmetry_of(st);
  const solve::HklfSettings hklf = hklf_of(st);
  const int fmap = static_cast<int>(st.fmap.fmap_code);
  if (fmap == 3 || fmap == 5) {
    unmerged_path(st, sym, hklf, fmap);
    return;
  }

  // Reading and screening.
  std::string listing;
  solve::ReflectionScreen screen(sym, hklf, listing, [&st] { SXCC_S97(st); });
  const int threads = solve::solver_threads(st);
  const solve::PartRunner runner = [&st, threads](int parts, const std::function<void(int)>& part) {
    solve::thread_pool().run(parts, threads, part, [&st] { SXCC_S97(st); });
  };
  if (fortio::LineSource* src = st.reflections()) {
    if (hklf.kind() == 1) {
      const auto end = solve::read_condensed_reflections(*src, screen, hklf.condensed_start, hklf.scale, listing);
      if (end == solve::CondensedEnd::bad) {
        flush(listing, [&](std::string_view t) { st.list(t); });
        SXER_S97(st, "BAD CONDENSED DATA");
      }
    } else {
      screen.accepted().reserve(expected_reflections(st));
      HklReading reading(src->name(), {});
      read_or_stop(st, listing, [&] { solve::read_formatted_reflections(*src, screen, runner, threads, &reading); });
      list_notes(reading, listing);
    }
  }
  const solve::ReadingCounts& counts = screen.counts();
  // The merge takes the screened reflections from memory: no spool of them on scratch unit D, which
  // the normalisation that follows writes anew.
  finish_reading(st, counts.read, counts.rejected, counts.max_abs, counts.max_sin2, listing);
  if (screen.accepted().empty()) stop_without_reflections(st, st.reflections());

  // Merging.
  const bool omit_read = st.scratch_c.read(st.v1.all());  // OMIT_INDEX_LIST
  st.scratch_c.rewind();
  const int omit_end = omit_read ? std::clamp(static_cast<int>(st.V1(OMIT_COUNT)), 1, NC) : 1;
  solve::MergeSettings ms;
  ms.wavelength = st.cellsym.wavelength;
  ms.omit_s_half = st.esel.omit_s_half;
  ms.omit_limit = st.esel.omit_limit;
  ms.omit_indices = std::span<const float>(st.v1.ptr(2), static_cast<std::size_t>(omit_end - 1));
  ms.mode = st.ctl.list_mode();
  ms.line_end = st.text.line_end;
  ms.first_cell = lp6 + 8;
  ms.data_size = SOLVER_DATA_SIZE;
  ms.work_size = SOLVER_WORK_SIZE;
  solve::ResolutionShells shells;
  std::vector<solve::UniqueReflectionRecord> records;
  std::string window, result;
  const solve::MergeStatistics ms_out = solve::merge_equivalents(
      screen.accepted(), counts, counts.violations, sym, ms, shells, records, listing, window, result, runner, threads);
  st.ctl.words_in_use() = std::max(st.ctl.words_in_use(), ms_out.highest_cell);

  // UNIQUE_REFLECTION_RECORDs to scratch unit A, 1024 to a block.
  {
    BlockWriter out(st.v2, st.scratch_a, 4, NC - 2 + 3, st, false);
    for (const auto& r : records) {
      SolverWord* w = out.next();
      w[0] = r.packed;
      w[1] = r.amplitude;
      w[2] = r.class_sin2;
      w[3] = r.codes;
    }
    out.finish(0);
  }
  flush(listing, [&](std::string_view t) { st.list(t); });
  flush(window, [&](std::string_view t) { st.window(t); });
  flush(result, [&](std::string_view t) { st.result(t); });
  SXFL(st);

  // Resolution statistics, Wilson sums and the EGEN list.
  solve::ResolutionSettings rs;
  rs.wavelength = st.cellsym.wavelength;
  rs.cell = {st.cell.a(), st.cell.b(), st.cell.c()};
  rs.max_sin2 = st.limits.max_sin2;
  rs.egen_dmin = st.esel.egen_dmin;
  rs.egen_dmax = st.esel.egen_dmax;
  rs.esel_emin = st.esel.emin;
  const solve::ResolutionResult res = solve::resolution_statistics(shells, sym, rs, listing, [&st] { SXCC_S97(st); });
  flush(listing, [&](std::string_view t) { st.list(t); });

  SXZA_S97(st.v2.ptr(1), 63);
  for (std::size_t i = 0; i < 5; ++i) st.limits.wilson_sums[i] = static_cast<SolverWord>(res.wilson[i]);
  st.limits.merge_words = static_cast<SolverWord>(ms_out.work_words);
  for (std::size_t i = 0; i < 11; ++i) st.limits.egen_histogram[i] = static_cast<SolverWord>(res.egen_histogram[i]);
  if (rs.egen_active()) {
    // EGEN_INDEX_LIST: 2048 pairs to a block, ended by 9e9.
    BlockWriter out(st.v1, st.scratch_b, 2, NC + 1, st, false);
    for (std::size_t i = 0; i < res.egen_pairs.size(); i += 2) {
      SolverWord* w = out.next();
      w[0] = res.egen_pairs[i];
      w[1] = res.egen_pairs[i + 1];
    }
    out.finish(9e9f);
  }
}

}  // namespace orvex
