// The Laue-class test: merging the reflections under each Laue class, R(int) per class, the highest
// class with acceptable agreement, and the Laue class of a space group.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "xtalmath/symop.hpp"

namespace orvex {

// Codes 1 to 14 are the Laue classes; 15 and 16 the monoclinic settings with the unique axis along a
// and along c.
inline constexpr int laue_class_count = 14;
inline constexpr int laue_setting_count = 16;

// LAUE_CLASS_TABLE: the names of codes 1 to 14, 10 characters blank padded (index 0 unused).
extern const std::array<std::string_view, laue_class_count + 1> LAUE_CLASS_TABLE;

// The name of code 1 to 16 without padding ("-1" ... "m-3m", "2/m 1 1", "1 1 2/m"); "" otherwise.
std::string_view laue_setting_name(int code);
// The position of a name in LAUE_CLASS_TABLE (trailing blanks ignored), 0 when it is none of them.
int laue_code_of(std::string_view name);

// The operations whose images (h, k, l) R are merged with (h, k, l) in a class (1 to 16): a complete
// group that holds the identity and the inversion, rotations only.
std::span<const xtalmath::SymOp> laue_operations(int code);

// The packed key of an operation applied to (h, k, l) (VM).
HklKey VM(const std::array<int, 3>& hkl, const xtalmath::SymOp& op);
// The reduced key of a reflection in a class: the largest packed key among its images.
HklKey reduced_key(int code, int h, int k, int l);

// LAUE_RESULTS, read by the rest of the assignment after the Laue test.
struct LaueResults {
  const AssignListing* listing = nullptr;          // the open assignment listing, set by the caller of LAUE
  std::array<float, laue_class_count + 1> rint{};  // by code 1..14
  std::array<std::int32_t, laue_class_count + 1> nobs{};
  std::array<float, laue_class_count + 1> r1{};  // the redundancy-weighted R1, for the weak-data rule
  std::int32_t metric_code = 14;                 // the highest Laue code the cell metrics allow (GETLAUEINFO)
  xtalmath::UnitCell cell{1, 1, 1, 90, 90, 90};  // the cell it was worked out from
};
extern LaueResults LAUE_RESULTS;

// What one merge gives.
struct LaueMerge {
  float rint = 0;  // sum |I - <I>| / sum I over groups of two or more
  float r1 = 0;    // the same with each group weighted by sqrt(n / (n - 1))
  int nobs = 0;    // reflections in groups of two or more
  int nind = 0;    // such groups
};

// Working storage of the merges of one run: sized once for the list, reused by every class (a merge
// allocates nothing once the buffers have held as many reflections).
class LaueMerger {
 public:
  struct Entry {
    HklKey reduced;
    std::int32_t index;  // 0-based entry of the merged span
  };

  // Merges the reflections in the class of `code` (1 to 16). Only intensities take part. With `groups`
  // set, every group of two or more is written to it: (/," Number of equivalents =",I4), then each member
  // as (3I5,F10.2) with its indices as measured and its intensity. Members of a group keep list order.
  LaueMerge merge(int code, const ReflectionSpan& reflections,
                  const std::function<void(std::string_view)>* groups = nullptr);

  // After merge: the entries in order of reduced key (list order within a key).
  std::span<const Entry> sorted() const { return entries_; }

 private:
  // A reduced key made dense (each index counted from its smallest value, so that the key spans only
  // the box of the data) with the entry it belongs to: what the radix sort moves.
  struct Keyed {
    std::uint64_t key;
    std::int32_t index;
  };
  // entries_ from reduced_ (the reduced key of every entry, in list order).
  void sort_entries();

  std::vector<HklKey> reduced_;
  std::vector<Entry> entries_;
  std::vector<Keyed> keyed_, spare_;
  std::string text_;
};

// LAUE_SUB1: merges entries 1 to count of REFLECTION_LIST in class `code` and leaves columns 8 to 11
// in order of reduced key. With list not 0 every group of equivalents goes to the open file unit `unit`.
void LAUE_SUB1(int code, float& rint, float& r1, int& nobs, int& nind, int list, int unit);

// The rule for weak data, shared by the assignment and the hkl program: the equivalents of a class agree as
// well as the data allow when its R1 exceeds the R1 of its Friedel pairs (class -1) by no more than a
// quarter. R1 weighs each group of n by sqrt(n / (n - 1)), which makes the R of pure noise the same for
// pairs and for groups of any size (for R(int) it grows with n, by up to 41 %), so that a class of true
// symmetry has the R1 of -1 whatever the strength of the data; Friedel pairs are always equivalent, so
// their R1 is what noise alone gives. A class the data do not have mixes reflections of unrelated
// intensity and lies well above: on computed data of mean I/sigma 1 to 3, by a factor of 1.5 and more
// even for the classes one step too high, where the true classes stay within 5 %. For data whose Friedel
// pairs agree to R(int) 0.05 or better the rule accepts nothing that a fixed limit of 0.1 would not.
// A class without equivalents, or data without Friedel pairs (a merged file), say nothing.
inline constexpr float friedel_r1_margin = 1.25f;
bool agrees_as_well_as_friedel_pairs(const LaueMerge& klass, const LaueMerge& friedel);

// Whether the equivalents of a class (code 1 to 14) agree: R(int) strictly between 0 and 0.1, or, on weak
// data, as well as its Friedel pairs (agrees_as_well_as_friedel_pairs; -1 itself whenever it has pairs).
bool acceptable_laue_class(const LaueResults& results, int code);

// Whether the Laue class (or setting) `big` holds every operation of `small` and more: a group of the class
// `small` is then a subgroup that merges data of the class `big` as well as a group of that class does.
bool laue_class_contains(int big, int small);

// The highest of all 14 classes (its code) whose equivalents agree (acceptable_laue_class), whatever the
// cell: the hexagonal classes are as much candidates as the cubic ones; 1 ("-1") when none.
int highest_acceptable_laue_code(const LaueResults& results);
// The highest class (its code) from the metric code `from_code` down whose equivalents agree, skipping the
// classes the metric cannot hold: codes 8 to 12 when from_code is 14 and codes 3 to 7 when it is 12; 1
// ("-1") when none.
int highest_acceptable_laue_code(const LaueResults& results, int from_code);

// The listing of the merges for codes 1 to 16 (explanation, header, one line per class, the highest
// acceptable class), written to both destinations; R(int) and N(obs) of codes 1 to 14 go to `results`.
void list_laue_merges(const ReflectionSpan& reflections, LaueMerger& merger, LaueResults& results,
                      const AssignListing& out);
// The line of the highest class compatible with the cell metrics (and the empty line after it).
void list_metric_laue_class(const LaueResults& results, const AssignListing& out);
// After the line naming the class of `code`: the note that it was accepted by the weak-data rule, when it was.
void list_weak_data_note(const LaueResults& results, int code, const AssignListing& out);

// LAUE: reads the list (in automatic runs only when it does not hold the current file), lists it and the
// lattice exceptions, merges under every class, lists R(int), and has the cell and crystal system settled
// (GETLAUEINFO, with `panel` as the control panel). status 1 when the control panel was cancelled, else 0.
void LAUE(int& status, const AssignControlPanel& panel);

// F_GETLAUESYMBOL: the Laue class name (10 characters, blank padded) of a space-group number; a negative
// number stands for the rhombohedral setting of a trigonal group.
std::string F_GETLAUESYMBOL(int number);

}  // namespace orvex
