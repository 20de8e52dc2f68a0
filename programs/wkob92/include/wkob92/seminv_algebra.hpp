// The integer tools the seminvariant estimation works with: which reflections are structure
// seminvariants (against the permissible origin shifts of the group), a generalised inverse of
// I - R^T for every operator with its modulus, the congruence a first-rank seminvariant satisfies,
// the grouping of operators into matrix classes, the operators' product table, and the printed
// form of a seminvariance condition. Every division truncates toward zero, as the estimation's
// tables were worked out that way.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "wkob92/symbols.hpp"

namespace wkob92 {

// An operator's integer rotation [row][column] and a triple of indices, as the group's operators hold them.
using IntMatrix = SymOp::Rot;
using Indices = xtalmath::Miller;

// 0 when h is a structure seminvariant of the group (every sum of the relation block a multiple of
// 192), 1 otherwise.
int MODULO(const SymmetryData& symmetry, const Indices& h);

// The cofactor inverse of M: the determinant is returned and, when it is not 0, inverse holds
// adj(M) div det (exact for the unimodular operator matrices).
int INV3(const IntMatrix& m, IntMatrix& inverse);

// I - R^T of an operator: M[a][b] = delta_ab - R[b][a].
IntMatrix identity_minus_transpose(const IntMatrix& r);

// A scaled generalised inverse of A from its integer diagonal reduction: A G A = d A for the
// operator matrices, d the last nonzero element of the reduced diagonal (0 when A reduces to zero).
struct GeneralisedInverse {
  IntMatrix g{};  // G
  IntMatrix p{};  // G M
  int modulus = 0;
};
GeneralisedInverse G12SP(const IntMatrix& a);

// The algebra of one space group: the proper part of its operators (operator 1 the identity) and,
// for every operator, its generalised inverse (entry 0, the identity's, is left empty).
struct SeminvariantAlgebra {
  std::vector<IntMatrix> rotations;          // NOPX operators
  std::vector<GeneralisedInverse> inverses;  // one per operator
  std::vector<std::vector<int>> classes;     // matrix classes of 1-based operator numbers
  std::size_t largest_class = 0;
  std::vector<int> product;  // NOPX x NOPX, row by row, 1-based, 0 when not found
};

// Fills the generalised inverses and moduli of operators 2..NOPX.
std::vector<GeneralisedInverse> GENINV(const std::vector<IntMatrix>& rotations);

// The congruence of a first-rank seminvariant h for one operator: the reflections k with
// h = k (I - R) are k = x + H t for integer t.
struct Congruence {
  Indices particular{};               // x
  IntMatrix homogeneous{};            // H
  std::array<char, 3> sign{};         // '-' or ' ' per row of H
  std::array<char, 3> coefficient{};  // '2', '3' or ' '
  std::array<char, 3> variable{};     // 'h', 'k', 'l' or '0'
};
// nullopt when h is not a first-rank seminvariant for this operator.
std::optional<Congruence> DIOF(const IntMatrix& m, const GeneralisedInverse& inverse, const Indices& h);

// Matrix classes of operators 2..NOP: each its own class below the tetragonal family; above it,
// conjugate operators share a class, an operator and its inverse never open two, and -I of a
// centrosymmetric group closes the table alone. Above print level 1 the class table is appended to the
// trace ("kk w o r k i n g t a b l e", "therefore we get"), above 2 also the steps that eliminate operators.
std::vector<std::vector<int>> CHOICE(const std::vector<IntMatrix>& rotations, int family, bool centric,
                                     int print_level = 0, std::string* trace = nullptr);

// Product table: entry (i, j) = l with R_l = R_i R_j; 0 when the product is not an operator.
std::vector<int> MLTPLY(const std::vector<IntMatrix>& rotations);

// The whole algebra of a group as INSYM produced it; the traces of CHOICE go to trace.
SeminvariantAlgebra build_seminvariant_algebra(const SymmetryData& symmetry, int print_level = 0,
                                               std::string* trace = nullptr);

// The code of an operator matrix (3972 for the identity) and the printed condition of a code: the
// index expression, " congruent to 0 mod. (" and the moduli; nullopt for a code the table lacks.
int CONG4(const IntMatrix& r);
std::optional<std::string> CONG5(int code);

// The listing's seminvariance conditions: the group's seminvariant vector and condition words, then
// the first-rank condition of the first operator of every matrix class.
std::string WRCON(const SymmetryData& symmetry, const SeminvariantAlgebra& algebra);

}  // namespace wkob92
