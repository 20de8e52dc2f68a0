// symkit: the GSP calls over the program's current group.
#include "symkit/gsp.hpp"

#include <algorithm>

namespace symkit {

Group& current_group() {
  static Group group;
  return group;
}

int GSPHALL(std::string_view hall) { return current_group().set_hall(hall); }

int GSPNSYMSX() { return static_cast<int>(current_group().shelx_cards().size()); }

void GSPSYMXYZSX(std::vector<std::string>& cards) { cards = current_group().shelx_cards(); }

int GSPNSYM() { return static_cast<int>(current_group().operators().size()); }

void GSPSYMXYZ(std::vector<std::string>& triplets) { triplets = current_group().triplets(); }

char GSPLATTICETYPEC() { return current_group().lattice_letter(); }

int GSPLATTICETYPEI() { return current_group().lattice_code(); }

char GSPCENTRICC() {
  const Group& g = current_group();
  if (g.empty()) return ' ';
  return g.centrosymmetric() ? 'C' : 'A';
}

void GSPTRANSMATRICES(std::vector<xtalmath::Vec3>& translations) { translations = current_group().centring_vectors(); }

int GSPNLATT() { return static_cast<int>(current_group().centring().size()); }

int GSPNSPECPOS() { return static_cast<int>(current_group().special_positions().size()); }

void GSPSPECPOS(std::vector<std::string>& coordinates, std::vector<int>& multiplicities,
                std::vector<std::string>& site_symmetries) {
  coordinates.clear();
  multiplicities.clear();
  site_symmetries.clear();
  for (const SpecialPosition& sp : current_group().special_positions()) {
    coordinates.push_back(sp.coordinates);
    multiplicities.push_back(sp.multiplicity);
    site_symmetries.push_back(sp.site_symmetry);
  }
}

void GSPSEITZMATRICES(std::vector<Rotation>& rotations, std::vector<xtalmath::Vec3>& translations) {
  rotations.clear();
  translations.clear();
  for (const Seitz& s : current_group().seitz()) {
    Rotation r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = s[i][j];
    rotations.push_back(r);
    translations.push_back({s[0][3], s[1][3], s[2][3]});
  }
}

namespace {

int hall_of(std::span<const Seitz> ops, int acentric, int lattice, std::string& hall) {
  hall.clear();
  Group g;
  if (g.set_operations(ops, lattice, acentric == 0) != 0 || g.hall().empty()) return 1;
  hall = g.hall();
  return 0;
}

}  // namespace

int GSPSMTOHALLA(std::span<const Rotation> rotations, std::span<const xtalmath::Vec3> translations, int acentric,
                 int lattice, int count, std::string& hall) {
  size_t n = std::min({rotations.size(), translations.size(), static_cast<size_t>(std::max(count, 0))});
  std::vector<Seitz> ops(n);
  for (size_t k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) ops[k][i][j] = rotations[k][i][j];
      ops[k][i][3] = translations[k][i];
    }
  return hall_of(ops, acentric, lattice, hall);
}

int GSPSMTOHALLB(std::span<const Seitz> operators, int acentric, int lattice, int count, std::string& hall) {
  size_t n = std::min(operators.size(), static_cast<size_t>(std::max(count, 0)));
  return hall_of(operators.first(n), acentric, lattice, hall);
}

}  // namespace symkit
