// The atom-name dialog and the model picker.
#include "orvex/maps/atom_names.hpp"

#include <algorithm>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/maps/fourier_panel.hpp"
#include "orvex/model/structure_model.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

AtomLabelList ATOM_LABEL_LIST;

namespace {

// The entry is edited in place as a blank-padded field of fixed length.
void pad_entry(AtomLabelList& list) { list.entry.resize(AtomLabelList::entry_length, ' '); }

}  // namespace

int CB_ATLAB1() {
  AtomLabelList& list = ATOM_LABEL_LIST;
  const std::size_t capacity = std::min(list.capacity, AtomLabelList::max_capacity);
  if (list.labels.size() >= capacity) return 0;
  for (std::string& label : atom_labels(list.entry, capacity - list.labels.size()))
    list.labels.push_back(std::move(label));
  return 0;
}

int DISPLAYSELECTATOMSBOX(const std::vector<std::string>& labels, std::vector<int>& selected) {
  using namespace dlgkit;
  std::vector<std::string> items(labels);
  int n = static_cast<int>(items.size());
  selected.assign(items.size(), 0);
  OVXOPENDIALOGBOXW("Select Atoms");
  OVXTEXTW("Atoms of the model:");
  OVXFORMFEEDW();
  OVXMULTIBOXW(14, 12, items, n, selected);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

int CB_ATLAB2() {
  AtomLabelList& list = ATOM_LABEL_LIST;
  const std::vector<std::string> labels(STRUCTURE_MODEL.labels.begin(),
                                        STRUCTURE_MODEL.labels.begin() + std::max(STRUCTURE_MODEL.atom_count, 0));
  std::vector<int> selected;
  if (DISPLAYSELECTATOMSBOX(labels, selected) == 2) return 2;
  const std::size_t capacity = std::min(list.capacity, AtomLabelList::max_capacity);
  std::string entry;
  std::size_t taken = 0;
  for (std::size_t a = 0; a < labels.size() && taken < capacity; ++a) {
    if (selected[a] == 0) continue;
    const std::string name(xtalmath::trim(labels[a]));
    // Twenty labels of eight characters with their blanks would run past the entry's end: a name that
    // does not fit whole is left out rather than cut into another atom's name.
    if (entry.size() + name.size() > AtomLabelList::entry_length) break;
    entry += name + " ";
    ++taken;
  }
  list.entry = entry;
  pad_entry(list);
  winkit::WINDOWUPDATECHAR(gui::TextRef(list.entry));
  return 2;
}

int GET_ATOM_LABELS(std::string_view title, int* include) {
  using namespace dlgkit;
  AtomLabelList& list = ATOM_LABEL_LIST;
  list.clear();
  pad_entry(list);
  OVXOPENDIALOGBOXW(title);
  OVXTEXTW("Enter atom names below :");
  OVXFORMFEEDW();
  OVXEDITSTRINGW(gui::TextRef(list.entry), 20);
  OVXMOVECONTROLW(-0.3);
  int no_grey = 1;
  OVXBUTTONEXW("Browse...", 10, 0, 1, 0, no_grey, CB_ATLAB2);
  if (include) {
    OVXFORMFEEDW();
    OVXCENTERW();
    OVXCHECKBOXW("Include centrosymmetrically related atoms?", *include);
  }
  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXW("&OK", 10, 1, 1, 0, no_grey, CB_ATLAB1);
  OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  // Browse, OK and Cancel are push buttons 1 to 3: Cancel closes with 3, as the frame's 0 becomes.
  return result == 0 ? 3 : result;
}

}  // namespace orvex
