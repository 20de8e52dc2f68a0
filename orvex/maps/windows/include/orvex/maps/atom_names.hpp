// Naming atoms of the model: the list that FOURIER MAP, GEOM and CONTOUR fill one at a time, the dialog
// in which the names are typed or picked from the model, and the picker itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The names as typed (or as the picker wrote them) and the labels parsed from them, in the form the
// model keeps labels (first letter upper case, the rest lower case, at most 8 characters).
struct AtomLabelList {
  static constexpr std::size_t entry_length = 145;
  static constexpr std::size_t max_capacity = 20;
  std::string entry;
  std::vector<std::string> labels;
  std::size_t capacity = max_capacity;  // set by the calling module before use

  void clear() {
    entry.clear();
    labels.clear();
  }
};

extern AtomLabelList ATOM_LABEL_LIST;

// The modal dialog titled `title`: the names typed or browsed from the model. With `include` given, a
// check box "Include centrosymmetrically related atoms?" is bound to it. 3 when it was cancelled or
// closed from its frame (the list stays empty), another value after OK with the labels parsed.
int GET_ATOM_LABELS(std::string_view title, int* include = nullptr);

// Parses the entry text into labels appended after those already held, up to the capacity; 0.
int CB_ATLAB1();
// The model picker: the chosen labels, in model order and at most the capacity, written into the entry
// text (as many as its 145 characters hold); the labels themselves are parsed again on OK. 2.
int CB_ATLAB2();

// The modal list of `labels` with several selectable; `selected` gets one flag per label (1 chosen).
// 2 when it was cancelled, else 1.
int DISPLAYSELECTATOMSBOX(const std::vector<std::string>& labels, std::vector<int>& selected);

}  // namespace orvex
