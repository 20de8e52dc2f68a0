// GYRAVIS, wkob92's molecular display in the status window: the atoms of list 15 drawn in one of six
// plot styles, turned, panned and zoomed with the buttons of the graphics menu, edited and measured, and
// written back to list 15 when the user leaves.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <ostream>

#include "wkob92/lists.hpp"
#include "wkob92/structure_file.hpp"
#include "wkob92/symbols.hpp"
#include "wkob92/moldisp_geometry.hpp"
#include "wkob92/moldisp_model.hpp"
#include "wkob92/moldisp_view.hpp"

namespace wkob92 {

class MolecularDisplay {
 public:
  MolecularDisplay(StructureFile& file, std::ostream& listing) : file_(file), listing_(listing) {}

  // 1 or 2: draw the current atom set once in that plot style; 3: run the display until the user leaves.
  void GYRAVI(int mode);

  // The crystal-chemical regrouping of the atom set behind "Regroup" (mode in, may come back changed).
  // Unset, Regroup writes the set back and rebuilds the display from it unchanged.
  std::function<void(AtomSet& atoms, int& mode)> regroup;

  // What the display shows, for the tests.
  const moldisp::DisplayModel& model() const { return model_; }
  const moldisp::DisplayView& view() const { return view_; }
  int plot_style() const { return style_; }

  // One picture of the model as it stands: fit, pixels and the painter of the plot style.
  void draw(int scale_mode);

 private:
  bool build();
  void menu_loop(int& code);
  // What the menu loop does after a choice: fit the view anew after a rotation, fit, redraw, or ask again.
  enum class Next { refit, fit, draw, ask };
  Next view_choice(int choice);  // styles, rotations, translations, the toggles and the planes
  Next edit_choice(int choice, const std::vector<moldisp::Click>& at);  // deleting, hiding and relabelling
  Next tool_choice(int choice, const std::vector<moldisp::Click>& at);  // distances, angles, bonds and tables
  void STICKSORD();
  void BALLS();
  void DISEPALLE(int a, int x, int y, int r, int& colour);
  void DISLEGN(float x1, float y1, float x2, float y2, float w);
  void small_ball(int a);
  void DISPDIST(const std::vector<moldisp::Neighbour>& neighbours, int centre);
  void NUMTABLE(int& result);
  void HISTOGR(int& result);
  void show(const std::string& message, bool now);
  std::vector<moldisp::Click> clicks() const;

  StructureFile& file_;
  std::ostream& listing_;
  moldisp::DisplayModel model_;
  moldisp::DisplayView view_;
  SymmetryData symmetry_;
  int style_ = 2;
  int saved_style_ = 2;
  bool interactive_ = false;
};

// The stroke font of the atom labels: up to 5 characters from (x, y), characters 7 w apart.
void LABELM(std::string_view text, int x, int y, float w, float h, int colour);

}  // namespace wkob92
