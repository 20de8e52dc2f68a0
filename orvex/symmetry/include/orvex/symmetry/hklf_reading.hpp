// The reflections of a project as its instruction file's HKLF card gives them to the model: the card read from
// the file (its code, scale and index matrix, with its line), and each record's indices and values through
// it. Every step that works on a project's reflections before the structure solution reads them this way,
// as the solution, the Fourier maps and the refinement take them, so that no step sees the file's indices
// where the model has others.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "orvex/reflections/hklf_card.hpp"

namespace orvex {

// The HKLF card of an instruction file.
struct InstructionHklf {
  HklfSettings settings;  // the plain HKLF 4 when the file has no HKLF card
  std::string file;       // the instruction file's name, without its folder
  long line = 0;          // of the card, counted from 1; 0 when there is none
  std::string card;       // as written, continuation lines joined, blanks at its ends dropped

  bool transforms() const noexcept { return settings.has_matrix(); }
  // "the HKLF card of sucrose.ins (line 120)".
  std::string place() const;
};

// The card of an instruction file's text, or why it cannot serve (`fault`, naming the file, the line and
// the card): numbers that do not read, a count of numbers that is neither n and s nor the nine of a
// matrix after them, a singular matrix, a scale that is no positive number. The first HKLF card before END
// counts, as the programs that read the data take it; without one `card` holds the plain HKLF 4.
struct InstructionHklfReading {
  InstructionHklf card;
  std::string fault;
  bool ok() const noexcept { return fault.empty(); }
};
InstructionHklfReading hklf_card_of_text(std::string_view text, std::string_view file_name);
// The same from a file; an instruction file that is not there, or cannot be read, has no card (the plain
// HKLF 4, no fault): the reflections are then read as they stand.
InstructionHklfReading hklf_card_of_file(const std::filesystem::path& ins);

// The line (from 1) of the first CELL card of an instruction file, for messages that name the card giving the
// wavelength; 0 without one, or without the file.
long cell_card_line(const std::filesystem::path& ins);

// Whether two cards take the records alike: the same kind of data, scale and matrix.
bool same_reading(const HklfSettings& a, const HklfSettings& b) noexcept;

// A record's indices and values in the model's axes: the matrix applied to the indices and amplitudes (HKLF 3)
// squared. The scale s is a factor common to every I and sigma, which no statistic of the data depends on: the
// values stay on the scale the file writes them in, for which the floors of the statistics and the rounding
// of their records are set (a card's 0.0001 would otherwise bring every sigma under them).
class HklfRecords {
 public:
  explicit HklfRecords(const HklfSettings& settings) noexcept;
  // The model's indices of a record; false when the matrix takes it between the model's reciprocal lattice
  // points (its indices there are not whole within 0.01, as the solution judges them) or beyond an int.
  bool indices(int h, int k, int l, std::array<int, 3>& out) const noexcept;
  // I and sigma(I) of the record's two numbers, on the file's scale.
  void values(double first, double second, double& intensity, double& sigma) const noexcept;

 private:
  HklfSettings settings_;
  bool identity_ = true;
  bool whole_ = true;             // every element a whole number
  std::array<long long, 9> m_{};  // ... these, row by row
  bool amplitudes_ = false;
};

// The records the matrix takes between lattice points, counted while reading: how many and how strong.
struct OffLattice {
  long count = 0;
  double sum_isigma = 0;  // of I/sigma(I)
  long kept = 0;
  double kept_sum_isigma = 0;
  void add(bool off, double intensity, double sigma) noexcept;
  double mean() const noexcept { return count > 0 ? sum_isigma / static_cast<double>(count) : 0; }
  double kept_mean() const noexcept { return kept > 0 ? kept_sum_isigma / static_cast<double>(kept) : 0; }
  // The records left out are measured intensity as strong as the rest (a mean I/sigma of 3 or more, and a
  // third of the others' or more), not the empty places of a lattice the matrix leaves: the matrix does not
  // fit the data.
  bool misfit() const noexcept;
};

// What the reading says of the records the matrix takes between lattice points: "" when there are none;
// else that they are left out, as the solution leaves them out, or (misfit) that the matrix does not fit the
// data, with the file, the card and its line.
std::string off_lattice_words(const OffLattice& off, const InstructionHklf& card, std::string_view reflection_file);

}  // namespace orvex
