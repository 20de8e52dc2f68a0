#include "orvex/symmetry/reflection_list.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"

#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_records.hpp"

#include "fortio/edit.hpp"
#include "fortio/format.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <exception>
#include <limits>
#include <new>
#include <optional>

namespace orvex {

ReflectionList REFLECTION_LIST;
AbsenceOptions ABSENCE_OPTIONS;

namespace {

constexpr std::size_t capacity = reflection_list_capacity;
// The single-precision constants of the replacements: 1e-6 is 9.99999997e-7.
constexpr float tiny = 1e-6f;
constexpr float replacement = 0.01f;

[[maybe_unused]] const bool registered_with_work_storage = [] {
  add_work_storage_reset(&clear_reflection_list);
  return true;
}();

// Every reader of reflection files in the program says in a box, once while the program runs, that a file ends
// without its end record, and which records of a file it left out; the space-group assignment, the merges,
// the statistics and the solver all read here, in one job and in the next.
[[maybe_unused]] const bool registered_reflection_notices = [] {
  // The texts name files and quote fields as they stand: a "%" in them is no layout code.
  set_hkl_notice_sink([](const std::string& text) { OVXINFOMESSAGE(literal_text(text)); });
  return true;
}();

}  // namespace

namespace {

template <class T>
void grow(std::vector<T>& column, std::size_t n, T empty) {
  if (column.size() < n) column.resize(n, empty);
}

}  // namespace

void ReflectionList::allocate(std::size_t entries) {
  const std::size_t n = std::max(entries, capacity);
  // Each column on its own: after a failure to get memory half-way, the next call still brings every
  // column to the same size. New entries read as empty ones: indices 0, I 0, sigma 0.01.
  grow(h, n, 0);
  grow(k, n, 0);
  grow(l, n, 0);
  grow(intensity, n, 0.0f);
  grow(sigma, n, replacement);
  grow(group_intensity, n, 0.0f);
  grow(group_sigma, n, 0.0f);
  grow(key_measured, n, HklKey{0});
  grow(key_reduced, n, HklKey{0});
  grow(sorted_intensity, n, 0.0f);
  grow(sorted_sigma, n, 0.0f);
}

std::size_t ReflectionList::room() const noexcept {
  return std::min({h.size(), k.size(), l.size(), intensity.size(), sigma.size(), group_intensity.size(),
                   group_sigma.size(), key_measured.size(), key_reduced.size(), sorted_intensity.size(),
                   sorted_sigma.size()});
}

void ReflectionList::clear() noexcept {
  count = 0;
  mean_isigma = 0.0f;
  source.clear();
  source_time.reset();
  source_size = 0;
}

bool ReflectionList::holds_current(std::string_view path, const HklfSettings& card) const {
  if (count <= 0 || source.empty() || source != xtalmath::trim_right(path) || !same_reading(hklf, card)) return false;
  const auto found = syskit::resolve_case(source);
  if (!found) return false;
  return syskit::modification_time(*found) == source_time && syskit::size_of_file(*found) == source_size;
}

float mean_isigma_cutoff_for(float mean_isigma) noexcept { return std::max(2.0f, 0.175f * mean_isigma); }

ReflectionReadResult read_reflection_file(const std::string& path, ReflectionList& list, const HklfSettings& hklf,
                                          const ReachOfWavelength* reach) {
  ReflectionReadResult result;
  list.allocate();
  std::fill(list.h.begin(), list.h.end(), 0);
  std::fill(list.k.begin(), list.k.end(), 0);
  std::fill(list.l.begin(), list.l.end(), 0);
  std::fill(list.intensity.begin(), list.intensity.end(), 0.0f);
  std::fill(list.sigma.begin(), list.sigma.end(), replacement);
  list.clear();

  const std::string name(xtalmath::trim_right(path));
  const auto found = name.empty() ? std::nullopt : syskit::resolve_case(name);
  if (!found || !syskit::is_file(*found)) return result;
  const auto time = syskit::modification_time(*found);
  const auto size = syskit::size_of_file(*found);

  int count = 0;
  float sum = 0.0f;
  try {
    ChannelFile unit(*found, std::ios::in | std::ios::binary);
    // h, k, l, I and sigma, whole numbers when the intensity fields carry no point; the batch number and
    // direction cosines after column 28 do not matter.
    HklRecordReader lines(unit.stream(), name, size.value_or(0), {HklFields::sigma, true});
    result.status = ReflectionReadResult::Status::read;
    // The columns take every record of the file: room for as many as its size can hold, more should
    // the guess fall short. Only memory that cannot be had stops the reading early.
    try {
      list.allocate(lines.expected_records(static_cast<std::size_t>(std::numeric_limits<int>::max())));
    } catch (const std::bad_alloc&) {}
    const HklfRecords card(hklf);
    for (HklRecord r; lines.next(r) == HklLine::record;) {
      std::array<int, 3> index{};
      double first = 0, second = 0;
      card.values(r.intensity, r.sigma, first, second);
      const bool whole = card.indices(r.h, r.k, r.l, index);
      if (reach && hklf.has_matrix()) {
        const std::array<double, 3> t = hklf.transformed(r.h, r.k, r.l);
        if (!(t[0] == 0 && t[1] == 0 && t[2] == 0) && beyond_limiting_sphere(reach->cell, reach->wavelength, t)) {
          const ReflectionBeyondReach record{
              {r.h, r.k, r.l},
              1 / std::sqrt(reach->cell.inverse_d2(t[0], t[1], t[2])),
              found->filename().string() + ", line " + std::to_string(lines.line_number()),
              reach->wavelength,
              reach->cell_card};
          result.beyond = impossible_theta_text(record, ThroughHklfCard{t, reach->hklf_card});
          count = 0;
          sum = 0.0f;
          break;
        }
      }
      result.off_lattice.add(!whole, first, std::abs(second));
      if (!whole) continue;
      if (static_cast<std::size_t>(count) == list.room()) {
        try {
          if (count == std::numeric_limits<int>::max()) throw std::bad_alloc();
          list.allocate(list.room() + list.room() / 2);
        } catch (const std::bad_alloc&) {
          result.status = ReflectionReadResult::Status::capped;
          break;
        }
      }
      auto i = static_cast<float>(first);
      auto s = static_cast<float>(std::abs(second));
      if (!(i >= tiny)) i = replacement;
      if (!(s > tiny)) s = replacement;
      sum += std::abs(i / s);
      list.h[count] = index[0];
      list.k[count] = index[1];
      list.l[count] = index[2];
      list.intensity[count] = i;
      list.sigma[count] = s;
      ++count;
    }
    result.skipped_lines = lines.refused().count();
  } catch (const HklLayoutError& e) {
    // Nothing of a file of another layout is taken.
    list.clear();
    count = 0;
    sum = 0.0f;
    result.status = ReflectionReadResult::Status::other_layout;
    result.why = e.what();
  } catch (const std::exception&) {
    // The file could not be opened, or stopped being readable: what was read so far stands, as at an
    // end of file.
  }

  list.count = count;
  if (count > 0) {
    list.mean_isigma = sum / static_cast<float>(count);
    list.source = name;
    list.source_time = time;
    list.source_size = size.value_or(0);
    list.hklf = hklf;
  } else if (result.status != ReflectionReadResult::Status::cannot_open &&
             result.status != ReflectionReadResult::Status::other_layout) {
    result.status = ReflectionReadResult::Status::none_read;
  }
  result.count = count;
  return result;
}

InstructionHklfReading project_hklf_card() {
  return hklf_card_of_file(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins])));
}

void READREFLECTIONFILE() {
  const std::string file = FILE_NAME_TABLE[file_slot::current_reflection_file];
  const InstructionHklfReading card = project_hklf_card();
  if (!card.ok()) {
    // Read past the card, the data would stand in other axes than the model's: nothing is taken.
    REFLECTION_LIST.clear();
    OVXINFOMESSAGE("No reflections read !%nl" + literal_text(card.fault));
    return;
  }
  // Where the card's matrix moves the indices, the records it takes past the limiting sphere of the model's cell
  // are no reflections of the crystal: the first is named with the card, as every step names it.
  std::optional<ReachOfWavelength> reach;
  if (card.card.transforms()) {
    if (!STRUCTURE_MODEL.cell_read) {
      int mode = 1;
      SXMDLIN(mode);
    }
    const std::string ins(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
    if (STRUCTURE_MODEL.cell_read && STRUCTURE_MODEL.wavelength > 0)
      reach = ReachOfWavelength{STRUCTURE_MODEL.cell, STRUCTURE_MODEL.wavelength,
                                card.card.file + ", line " + std::to_string(cell_card_line(ins)),
                                card.card.file + ", line " + std::to_string(card.card.line)};
  }
  const ReflectionReadResult r =
      read_reflection_file(file, REFLECTION_LIST, card.card.settings, reach ? &*reach : nullptr);
  if (!r.beyond.empty()) {
    REFLECTION_LIST.clear();
    OVXINFOMESSAGE("No reflections read !%nl" + literal_text(r.beyond));
    return;
  }
  const std::string name = std::filesystem::path(std::string(xtalmath::trim_right(file))).filename().string();
  if (r.off_lattice.misfit()) {
    REFLECTION_LIST.clear();
    OVXINFOMESSAGE("No reflections read !%nl" + literal_text(off_lattice_words(r.off_lattice, card.card, name)));
    return;
  }
  // The automatic run's E statistics list them, from the same reading, as its first step.
  if (r.off_lattice.count > 0 && JOB_CONTROL.automatic_run == 0)
    write_to_job_window(" " + off_lattice_words(r.off_lattice, card.card, name));
  switch (r.status) {
  case ReflectionReadResult::Status::cannot_open: OVXINFOMESSAGE("Cannot open reflection file"); return;
  case ReflectionReadResult::Status::none_read:
    // The file named, and why nothing of it was taken.
    OVXINFOMESSAGE("No reflections read !%nl" +
                   literal_text(r.skipped_lines > 0 ? name + ": none of its lines reads as a reflection record"
                                                    : no_reflection_text(std::string(xtalmath::trim_right(file)), name,
                                                                         {HklFields::sigma, true})));
    return;
  case ReflectionReadResult::Status::other_layout:
    OVXINFOMESSAGE("No reflections read !%nl" + literal_text(r.why));
    return;
  case ReflectionReadResult::Status::capped: {
    std::string text = " More than ";
    fortio::append(text, fortio::I(6), r.count);
    text += " reflections read. Remainder ignored";
    OVXINFOMESSAGE(text);
    break;
  }
  case ReflectionReadResult::Status::read: break;
  }
  ABSENCE_OPTIONS.mean_isigma_cutoff = mean_isigma_cutoff_for(REFLECTION_LIST.mean_isigma);
}

bool reflection_list_is_current() {
  const InstructionHklfReading card = project_hklf_card();
  return card.ok() &&
         REFLECTION_LIST.holds_current(FILE_NAME_TABLE[file_slot::current_reflection_file], card.card.settings);
}

int load_current_reflection_list() {
  if (!reflection_list_is_current()) READREFLECTIONFILE();
  return REFLECTION_LIST.count;
}

void clear_reflection_list() noexcept { REFLECTION_LIST.clear(); }

}  // namespace orvex
