// The state of one solution run: word areas, control record, scratch units and files.
#include "orvex/solve/state.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "fortio/lines.hpp"
#include "orvex/solve/huge_pages.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"

namespace orvex {

namespace fs = std::filesystem;

// ---- WordArea

SolverWord& WordArea::at(int i) {
  if (i < 1 || i > size())
    throw std::out_of_range("solver word " + std::to_string(i) + " outside 1.." + std::to_string(size()));
  return (*this)(i);
}

SolverWord WordArea::at(int i) const {
  if (i < 1 || i > size())
    throw std::out_of_range("solver word " + std::to_string(i) + " outside 1.." + std::to_string(size()));
  return (*this)(i);
}

namespace {
constexpr std::size_t MAPPED_FROM = 64 * 1024;  // bytes: smaller areas come from the heap
// An area written whole takes huge pages from this size on: a fault for 2 MB costs less than the 64 it
// replaces. Below one huge page the area takes a whole one, at most 1.75 MB unused; from one on, its part
// beyond the last whole huge page takes small pages, so that a large area (the trials of many threads)
// holds no more than a mapping of small pages would.
constexpr std::size_t WHOLE_MAPPED_FROM = solve::huge_pages::huge_page / 8;
bool small_tail(std::size_t bytes) noexcept { return bytes >= solve::huge_pages::huge_page; }

// The pages of the mapping at `start` (page-aligned) up to the last one the system has given the
// run, in memory or swapped out: an anonymous page it never gave reads as zeros. -1 where the system
// does not tell.
long pages_given(const void* start, std::size_t bytes) {
  static const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return -1;
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const std::size_t pages = (bytes + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page);
  std::vector<std::uint64_t> entry(pages);
  const auto first = reinterpret_cast<std::uintptr_t>(start) / static_cast<std::uintptr_t>(page);
  const ssize_t got =
      ::pread(fd, entry.data(), pages * sizeof(std::uint64_t), static_cast<off_t>(first * sizeof(std::uint64_t)));
  ::close(fd);
  if (got != static_cast<ssize_t>(pages * sizeof(std::uint64_t))) return -1;
  constexpr std::uint64_t present = std::uint64_t{1} << 63, swapped = std::uint64_t{1} << 62;
  for (std::size_t i = pages; i-- > 0;)
    if ((entry[i] & (present | swapped)) != 0) return static_cast<long>(i + 1);
  return 0;
}
}  // namespace

WordArea::WordArea(int size, Use use) : size_(static_cast<std::size_t>(std::max(size, 0))) {
  const std::size_t bytes = std::max<std::size_t>(size_, 1) * sizeof(SolverWord);
  if (use == Use::whole && bytes >= WHOLE_MAPPED_FROM) {
    words_ = static_cast<SolverWord*>(solve::huge_pages::map(bytes, small_tail(bytes)));
    storage_ = Storage::huge_pages;
  } else if (bytes >= MAPPED_FROM) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    words_ = static_cast<SolverWord*>(p);
    storage_ = Storage::pages;
  } else {
    words_ = static_cast<SolverWord*>(std::calloc(std::max<std::size_t>(size_, 1), sizeof(SolverWord)));
    if (!words_) throw std::bad_alloc();
  }
}

WordArea::~WordArea() { release(); }

WordArea::WordArea(WordArea&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      storage_(std::exchange(other.storage_, Storage::heap)) {}

WordArea& WordArea::operator=(WordArea&& other) noexcept {
  if (this != &other) {
    release();
    words_ = std::exchange(other.words_, nullptr);
    size_ = std::exchange(other.size_, 0);
    storage_ = std::exchange(other.storage_, Storage::heap);
  }
  return *this;
}

void WordArea::release() noexcept {
  if (!words_) return;
  const std::size_t bytes = std::max<std::size_t>(size_, 1) * sizeof(SolverWord);
  switch (storage_) {
  case Storage::huge_pages: solve::huge_pages::unmap(words_, bytes, small_tail(bytes)); break;
  case Storage::pages: ::munmap(words_, bytes); break;
  case Storage::heap: std::free(words_); break;
  }
  words_ = nullptr;
}

void WordArea::clear() noexcept {
  // Private anonymous pages handed back read as zeros again; only the pages the run wrote have
  // anything to hand back.
  if (mapped() && ::madvise(words_, std::max<std::size_t>(size_, 1) * sizeof(SolverWord), MADV_DONTNEED) == 0) return;
  std::fill(words_, words_ + size_, 0.0f);
}

void WordArea::copy_from(const WordArea& other) noexcept {
  const std::size_t n = std::min(size_, other.size_);
#ifdef MADV_POPULATE_WRITE
  // Every page is written here: mapped in one call, they cost a fraction of a fault on each (a copy of
  // the run for a phase set copies megabytes). A system without the call faults them in as before.
  if (mapped()) ::madvise(words_, n * sizeof(SolverWord), MADV_POPULATE_WRITE);
#endif
  std::copy_n(other.words_, n, words_);
}

int WordArea::last_used() const noexcept {
  // From the end, a block at a time: a run leaves most of a large area as the system gave it. Reading
  // such a page would cost a fault each: the system tells which pages it never gave, and the look starts
  // below them.
  constexpr std::size_t block = 1024;
  std::size_t end = size_;
  if (mapped()) {
    const long given = pages_given(words_, size_ * sizeof(SolverWord));
    if (given >= 0)
      end = std::min(end, static_cast<std::size_t>(given) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) /
                              sizeof(SolverWord));
  }
  while (end > 0) {
    const std::size_t from = end >= block ? end - block : 0;
    const auto first = std::find_if(std::make_reverse_iterator(words_ + end), std::make_reverse_iterator(words_ + from),
                                    [](SolverWord w) { return w != 0.0f || std::signbit(w); });
    if (first != std::make_reverse_iterator(words_ + from)) return static_cast<int>(first.base() - words_);
    end = from;
  }
  return 0;
}

void WordArea::copy_used_from(const WordArea& other) noexcept {
  const std::size_t n = std::min(size_, static_cast<std::size_t>(other.last_used()));
#ifdef MADV_POPULATE_WRITE
  if (mapped() && n > 0) ::madvise(words_, n * sizeof(SolverWord), MADV_POPULATE_WRITE);
#endif
  std::copy_n(other.words_, n, words_);
}

// ---- SolverControl

void SolverControl::clear() noexcept {
  start_clock = phase_clock = last_clock = time_limit = constant1 = constant2 = 0;
  f_.fill(0);
}

void SolverControl::assign_run_units() noexcept {
  instruction_unit() = 31;
  scratch_unit_d() = 32;
  reflection_unit() = 3;
  scratch_unit_a() = 4;
  result_unit() = 7;
  scratch_unit_b() = 8;
  scratch_unit_c() = 9;
  listing_unit() = 10;
  stop_file_unit() = 11;
}

void SolverText::clear() {
  alphabet.clear();
  title.clear();
  card.clear();
  card_line = 0;
  hklf_card.clear();
  job_name.clear();
  line_end = '\0';
}

// ---- ScratchFile

void ScratchFile::write(std::span<const SolverWord> record) {
  // A sequential write ends the file at the record written. Records shared with a copy stay as they
  // are: the file takes its own of those it keeps.
  std::shared_ptr<Records> own;
  const std::size_t kept = records_ ? std::min(next_, records_->ends.size()) : 0;
  const std::size_t start = kept == 0 ? 0 : records_->ends[kept - 1];
  if (records_ && records_.use_count() == 1) {
    own = std::const_pointer_cast<Records>(std::move(records_));
    own->ends.resize(kept);
    own->words.resize(start);
  } else {
    own = std::make_shared<Records>();
    if (kept > 0) {
      own->ends.assign(records_->ends.begin(), records_->ends.begin() + static_cast<std::ptrdiff_t>(kept));
      own->words.assign(records_->words.begin(), records_->words.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }
  own->words.insert(own->words.end(), record.begin(), record.end());
  own->ends.push_back(own->words.size());
  records_ = std::move(own);
  next_ = kept + 1;
}

void ScratchFile::reserve(std::size_t words) {
  // Records shared with a copy are left to the write that takes its own of them.
  if (records_ && records_.use_count() != 1) return;
  if (!records_) records_ = std::make_shared<Records>();
  std::const_pointer_cast<Records>(records_)->words.reserve(words);
}

bool ScratchFile::read(std::span<SolverWord> buffer) { return read_at(next_, buffer); }

bool ScratchFile::read_at(std::size_t& record, std::span<SolverWord> buffer) const {
  if (!records_ || record >= records_->ends.size()) return false;
  const std::size_t start = record == 0 ? 0 : records_->ends[record - 1];
  const std::size_t n = std::min(records_->ends[record] - start, buffer.size());
  std::copy_n(records_->words.begin() + static_cast<std::ptrdiff_t>(start), n, buffer.begin());
  ++record;
  return true;
}

void ScratchFile::clear() noexcept {
  records_.reset();
  next_ = 0;
}

// ---- SolverState

SolverState::SolverState() = default;
SolverState::SolverState(SolverHost h) : host(std::move(h)) {}
SolverState::~SolverState() = default;

ScratchFile& SolverState::scratch(int unit) {
  switch (unit) {
  case 4: return scratch_a;
  case 8: return scratch_b;
  case 9: return scratch_c;
  case 32: return scratch_d;
  default: throw std::invalid_argument("no solver scratch unit " + std::to_string(unit));
  }
}

namespace {
template <class F>
void each_record(std::string_view text, F&& f) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      f(text.substr(pos));
      return;
    }
    f(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
}
}  // namespace

void SolverState::list(std::string_view t) {
  if (held) {
    each_record(t, [&](std::string_view r) { held->listing.emplace_back(r); });
    return;
  }
  if (!listing_) return;
  each_record(t, [&](std::string_view r) { *listing_ << r << '\n'; });
}

void SolverState::window(std::string_view t) {
  if (held) {
    each_record(t, [&](std::string_view r) { held->window.emplace_back(r); });
    return;
  }
  if (!host.window) return;
  each_record(t, [&](std::string_view r) { host.window(r); });
}

void SolverState::both(std::string_view t) {
  list(t);
  window(t);
}

void SolverState::result(std::string_view t) {
  if (held) {
    each_record(t, [&](std::string_view r) { held->result.emplace_back(r); });
    return;
  }
  if (!result_writer_) return;
  each_record(t, [&](std::string_view r) {
    *result_writer_ << r << '\n';
    const std::size_t first = r.find_first_not_of(" \r");
    if (first == std::string_view::npos) return;
    const std::string_view card = r.substr(first, 4);
    result_ended_ = card.size() >= 3 && (card[0] | 0x20) == 'e' && (card[1] | 0x20) == 'n' && (card[2] | 0x20) == 'd' &&
                    (card.size() == 3 || card[3] == ' ' || card[3] == '\r');
  });
}

void SolverState::write_unit(int unit, std::string_view t) {
  if (unit == 0 || unit == UNIT_WINDOW)
    window(t);
  else if (unit == ctl.listing_unit())
    list(t);
  else if (unit == ctl.result_unit())
    result(t);
  else
    throw std::invalid_argument("no solver output unit " + std::to_string(unit));
}

fortio::LineSource* SolverState::reflections() noexcept {
  if (ctl.reflection_unit() == ctl.instruction_unit()) return instructions_.get();
  return reflection_file_.get();
}

fs::path SolverState::path_of(std::string_view name) const {
  if (name.empty()) return {};
  if (host.folder.empty()) return fs::path(name);
  return host.folder / fs::path(name);
}

void SolverState::open_instructions(const fs::path& path) {
  instructions_ = std::make_unique<fortio::LineReader>(syskit::get_existing_path(path).string());
}

void SolverState::open_reflections(const fs::path& path) {
  reflection_file_ = std::make_unique<fortio::LineReader>(syskit::get_existing_path(path).string());
}

void SolverState::close_instructions() noexcept { instructions_.reset(); }

void SolverState::close_reflections() noexcept {
  if (ctl.reflection_unit() == ctl.instruction_unit()) instructions_.reset();
  reflection_file_.reset();
}

void SolverState::open_listing(const fs::path& path) { listing_ = std::make_unique<syskit::AtomicWriter>(path); }

void SolverState::open_result(const fs::path& path) {
  result_writer_ = std::make_unique<syskit::AtomicWriter>(path);
  result_path_ = path;
  result_ended_ = false;
}

void SolverState::close_listing() noexcept {
  if (!listing_) return;
  try {
    listing_->commit();
  } catch (const std::exception& e) {
    window(std::string(" ** CANNOT WRITE FILE ") + listing_->target().filename().string());
  }
  listing_.reset();
}

void SolverState::close_result() noexcept {
  if (!result_writer_) return;
  // The project's result file is replaced only once a copy of the old one is safe in the
  // backup folder; otherwise the new result goes beside it and the old one stays.
  fs::path target = result_path_;
  try {
    if (syskit::is_file(result_path_)) {
      bool saved = false;
      try {
        // shelx001.res ... shelx999.res: no backup ever replaces another. The user hears where the old result
        // went: it may have been the only copy of a model.
        const fs::path kept =
            syskit::copy_to_numbered_file(result_path_, result_path_.parent_path() / "backup", "shelx", ".res");
        saved = true;
        window("");
        window(" Old " + result_path_.filename().string() + " kept as backup/" + kept.filename().string());
      } catch (const std::exception&) {
        saved = false;
      }
      if (!saved) {
        target = result_path_;
        target += ".new";
        window("");
        window(" ** Old " + result_path_.filename().string() + " could not be backed up; new result written to " +
               target.filename().string());
      }
    }
    if (target == result_path_) {
      result_writer_->commit();
    } else {
      // Write the same text under the other name and drop the unfinished file.
      result_writer_->flush();
      const std::string text = syskit::read_whole_file(result_writer_->temporary_path());
      syskit::write_file_atomic(target, text);
    }
  } catch (const std::exception&) {
    window(" ** CANNOT WRITE FILE " + target.filename().string());
  }
  result_writer_.reset();
}

void SolverState::clear_parameters() noexcept { static_cast<RunParameters&>(*this) = RunParameters{}; }

void SolverState::copy_parameters(const SolverState& other) noexcept {
  static_cast<RunParameters&>(*this) = static_cast<const RunParameters&>(other);
}

void SolverState::discard_result() noexcept { result_writer_.reset(); }

void SolverState::clear_storage() {
  ctl.clear();
  text.clear();
  v1.clear();
  v2.clear();
  data.clear();
  work.clear();
  scratch_a.clear();
  scratch_b.clear();
  scratch_c.clear();
  scratch_d.clear();
  cell = xtalmath::UnitCell(0, 0, 0, 0, 0, 0);
  clear_parameters();
  last_yield = -1e30;
  stop_message_written = false;
  map_maximum = 0;
  assigned_atoms = 0;
  heavy_atom_request = 0;
  last_map_kind = 0;
  last_re = -1;
  expansion_done = false;
  phase_sets.clear();
  phase_sets_list.clear();
  origin_shift = {};
}

std::unique_ptr<SolverState> SolverState::trial_copy(unsigned threads) const {
  SolverHost h;
  h.folder = host.folder;
  h.structure_name = host.structure_name;
  h.reflection_file = host.reflection_file;
  h.clock = host.clock;
  h.date_text = host.date_text;
  h.threads = threads;
  auto copy = std::make_unique<SolverState>(std::move(h));
  const SolverJobControl& job = host.job ? *host.job : own_job_;
  copy->own_job_.automatic_run = job.automatic_run;
  // The copy's clock readings go on from the run's: its times, and the midnight test of each reading
  // against the last, stay those of one job.
  copy->own_job_.start_clock = job.start_clock;
  copy->ctl = ctl;
  copy->text = text;
  // The areas of a new state are all zero: only the words in use need copying. The work area is the
  // scratch of each phase, and the phases after the trials write what they read of it: a copy starts
  // with it untouched (the trials leave hundreds of thousands of words there).
  copy->v1.copy_used_from(v1);
  copy->v2.copy_used_from(v2);
  copy->data.copy_used_from(data);
  copy->cell = cell;
  copy->copy_parameters(*this);
  copy->scratch_a = scratch_a;
  copy->scratch_b = scratch_b;
  copy->scratch_c = scratch_c;
  copy->scratch_d = scratch_d;
  copy->last_yield = last_yield;
  copy->stop_message_written = stop_message_written;
  copy->map_maximum = map_maximum;
  copy->assigned_atoms = assigned_atoms;
  copy->heavy_atom_request = heavy_atom_request;
  copy->last_map_kind = last_map_kind;
  copy->last_re = last_re;
  copy->origin_shift = origin_shift;
  copy->held = std::make_unique<HeldOutput>();
  return copy;
}

void SolverState::adopt(SolverState&& copy) {
  ctl = copy.ctl;
  text = std::move(copy.text);
  v1 = std::move(copy.v1);
  v2 = std::move(copy.v2);
  data = std::move(copy.data);
  work = std::move(copy.work);
  cell = copy.cell;
  copy_parameters(copy);
  scratch_a = std::move(copy.scratch_a);
  scratch_b = std::move(copy.scratch_b);
  scratch_c = std::move(copy.scratch_c);
  scratch_d = std::move(copy.scratch_d);
  map_maximum = copy.map_maximum;
  assigned_atoms = copy.assigned_atoms;
  heavy_atom_request = copy.heavy_atom_request;
  last_map_kind = copy.last_map_kind;
  last_re = copy.last_re;
  origin_shift = copy.origin_shift;
  if (copy.held) {
    for (const std::string& l : copy.held->listing) list(l);
    for (const std::string& l : copy.held->window) window(l);
    for (const std::string& l : copy.held->result) result(l);
  }
}

}  // namespace orvex
