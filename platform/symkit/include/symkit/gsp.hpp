// symkit: the GSP calls, acting on the program's current space group.
//
// GSPHALL makes a group current; every other call answers from that group until the next
// GSPHALL. Before the first successful GSPHALL (or after a failed one) the current group is
// empty: counts are 0, lists empty, letters blank. Modules that want a group of their own use
// symkit::Group directly.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "symkit/group.hpp"

namespace symkit {

// The program's current group.
Group& current_group();

// 0 when the Hall symbol is valid; its group becomes current. Non-zero otherwise.
int GSPHALL(std::string_view hall);

// The short list in SHELX form (the LATT card and the SYMM cards) and its length.
int GSPNSYMSX();
void GSPSYMXYZSX(std::vector<std::string>& cards);

// All operators modulo the centring as coordinate triplets, and their number.
int GSPNSYM();
void GSPSYMXYZ(std::vector<std::string>& triplets);

// The centring letter (P, A, B, C, I, F, R) and the SHELX lattice number (1-7).
char GSPLATTICETYPEC();
int GSPLATTICETYPEI();

// "C" when the group is centrosymmetric, else "A" (blank without a current group).
char GSPCENTRICC();

// The centring translations, the zero vector first, and their number.
void GSPTRANSMATRICES(std::vector<xtalmath::Vec3>& translations);
int GSPNLATT();

// The special positions: coordinates, multiplicities and site symmetries, in the same order.
int GSPNSPECPOS();
void GSPSPECPOS(std::vector<std::string>& coordinates, std::vector<int>& multiplicities,
                std::vector<std::string>& site_symmetries);

// The Seitz matrices of all operators modulo the centring (GSPNSYM of them), identity first.
void GSPSEITZMATRICES(std::vector<xtalmath::RealSymOp>& operators);

// The Hall symbol of the group given by the first `count` Seitz matrices, the inversion at the
// origin (added when `acentric` is 0 and the operators hold no inversion) and the centring of the
// SHELX lattice number. The symbol is the one the space-group table uses for exactly those
// operations. Returns 0, or 1 with a blank symbol when no table entry has them. The current group
// is not changed.
int GSPSMTOHALLA(std::span<const xtalmath::RealSymOp> operators, int acentric, int lattice, int count,
                 std::string& hall);
// The same for an operator table as the structure model keeps it (identity first; the
// operators implied by the centring or the inversion may be left out).
int GSPSMTOHALLB(std::span<const xtalmath::RealSymOp> operators, int acentric, int lattice, int count,
                 std::string& hall);

}  // namespace symkit
