// The measuring and bond tools of the molecular display: distances (with the neighbours of one atom),
// angles, torsion angles, adding and deleting bonds. Each tool picks the atoms under the clicks and
// hands back the one-line result and the preset that brings the next request straight back to it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "wkob92/moldisp_model.hpp"

namespace wkob92::moldisp {

struct Click {
  int x = 0, y = 0;
};

inline constexpr char kWrongSelection[] = " Sorry ....   Wrong selection !";
inline constexpr int kGeometryChoice = 31;
inline constexpr int kAddBonds = 631;
inline constexpr int kDeleteBonds = 731;

struct ToolResult {
  std::string message;
  bool show_now = false;  // shown at once rather than before the next request
  bool redraw_menu = false;
  int preset_choice = kGeometryChoice;
  int preset_sub = 0;
};

// The visible atom under a click: the smallest pixel distance within the ball, the lower number on a
// tie; -1 for a miss.
int pick_by_number(const DisplayModel& model, Click click);

struct Neighbour {
  int atom = 0;
  float distance = 0.0f;
};
struct DistanceResult {
  ToolResult tool;
  int centre = -1;  // the one atom picked, when its neighbours are to be paged
  std::vector<Neighbour> neighbours;
};

// Distance between two picked atoms, or the neighbours of one.
DistanceResult DISTANCE(const DisplayModel& model, std::span<const Click> clicks);
// One line of the neighbour paging: entry i (1-based) of n.
std::string neighbour_line(const DisplayModel& model, int centre, const Neighbour& b, int i, int n);
// The angle at the second of three picked atoms.
ToolResult CALCANGLE(const DisplayModel& model, std::span<const Click> clicks);
// The torsion angle (0 to 180, without sign) of four picked atoms.
ToolResult TORSANGLE(const DisplayModel& model, std::span<const Click> clicks);
// Adds (631) or deletes (731) the bonds between clicked pairs.
ToolResult ADDDELBONDS(DisplayModel& model, int choice, std::span<const Click> clicks);

// The plain numbers behind the tools, display coordinates in Å.
float atom_distance(const DisplayModel& model, int a, int b);
float bond_angle(const Vec3f& p1, const Vec3f& p2, const Vec3f& p3);
float torsion_angle(const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, const Vec3f& p4);

}  // namespace wkob92::moldisp
