// The converge-diverge half of the phase command: the directives are read, the phase relationships of
// the structure file are loaded into the relationship table, every phasing reflection gets its alpha
// estimate, the origin and enantiomorph are fixed, the convergence mapping picks the starting set and
// the divergence mapping orders the other reflections by how well the starting set determines them.
// What it leaves in the job is what the tangent refinement starts from.
#pragma once

#include <array>
#include <cstdint>

#include "wkob92/phase_directives.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/origin.hpp"
#include "wkob92/phasing_state.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

// Weights of the symbols, by the number of acentric symbols or origin reflections.
inline constexpr std::array<float, 12> symbol_weights{5.5f, 4.7f, 3.2f, 2.6f, 2.4f, 2.2f,
                                                      2.1f, 2.0f, 1.9f, 1.8f, 1.7f, 1.7f};

// The working values the convergence mapping takes over from the loading stage.
struct ConvergeValues {
  int nfix = 0;                 // fixed phases at the front of the order list
  int n1 = 0;                   // one-phase seminvariants among them
  int remaining = 0;            // F: the order list is filled from here backwards by eliminations
  std::array<int, 3> origin{};  // origin-fixing reflections
  int symbols = 0;
  bool symbols_reduced = false;
  int maxacen_saved = 0;  // MAXACEN when the origin choice started
  bool divergence_header_printed = false;
};

struct PhaseJob {
  PhaseSettings settings;
  PhasingState state;
  RelationTable table;
  SeminvariantGroup group;
  SymmetryData symmetry;
  ReflectionList reflections;  // list 7 as the phase command found it
  ConvergeValues converge;
  InterContext inter;
  std::int32_t seed = 0;  // list 7's random-number seed
  int relationships = 0;  // triplets, quartets and two-phase seminvariants loaded
};

// Loading, alpha estimates, origin choice and the convergence and divergence mapping. Leaves status -1
// after a reported fault (no triplets, a directive fault, an enantiomorph that cannot be fixed).
void CONVER(Run& run, PhaseJob& job, int& status, const PhaseSettings* preset = nullptr);

// Convergence mapping, starting set and divergence mapping (called by CONVER).
void CON2(Run& run, PhaseJob& job, int& status);

// The listing's text of a restriction code (nine characters).
const char* restriction_text(int restriction);

}  // namespace wkob92
