// symkit: the GSP calls over the program's current group.
#include "symkit/gsp.hpp"

#include <algorithm>

namespace symkit {

// Thin free functions that answer from one shared Group, built on first use and alive until the
// program ends. GSPHALL replaces its contents through set_hall; the count, list and letter calls
// read it afresh each time, so a count matches its list only if no GSPHALL comes between them.
// GSPSMTOHALLA and GSPSMTOHALLB work on a local Group instead.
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
  // Tested first because the line below can only answer C or A, never blank.
  if (g.empty()) return ' ';
  return g.centrosymmetric() ? 'C' : 'A';
}

void GSPTRANSMATRICES(std::vector<xtalmath::Vec3>& translations) { translations = current_group().centring_vectors(); }

int GSPNLATT() { return static_cast<int>(current_group().centring().size()); }

int GSPNSPECPOS() { return static_cast<int>(current_group().special_positions().size()); }

void GSPSPECPOS(std::vector<std::string>& coordinates, std::vector<int>& multiplicities,
                std::vector<std::string>& site_symmetries) {
  // The loop appends, so old contents must go first; index i then means the same position in all
  // three lists.
  coordinates.clear();
  multiplicities.clear();
  site_symmetries.clear();
  for (const SpecialPosition& sp : current_group().special_positions()) {
    coordinates.push_back(sp.coordinates);
    multiplicities.push_back(sp.multiplicity);
    site_symmetries.push_back(sp.site_symmetry);
  }
}

void GSPSEITZMATRICES(std::vector<xtalmath::RealSymOp>& operators) { operators = current_group().seitz(); }

int GSPSMTOHALLA(std::span<const xtalmath::RealSymOp> operators, int acentric, int lattice, int count,
                 std::string& hall) {
  hall.clear();
  // A negative count becomes 0 before the cast, which would otherwise make it huge. With 4
  // operators, count 10 takes 4 and count -1 takes none.
  const size_t n = std::min(operators.size(), static_cast<size_t>(std::max(count, 0)));
  Group g;
  // Any non-zero acentric counts as acentric. A group that is accepted but has no Hall symbol also
  // returns 1.
  if (g.set_operations(operators.first(n), lattice, acentric == 0) != 0 || g.hall().empty()) return 1;
  hall = g.hall();
  return 0;
}

// A group's own Seitz matrices and a model's table differ only in what they may leave out, which
// the group made from them supplies.
int GSPSMTOHALLB(std::span<const xtalmath::RealSymOp> operators, int acentric, int lattice, int count,
                 std::string& hall) {
  return GSPSMTOHALLA(operators, acentric, lattice, count, hall);
}

}  // namespace symkit
