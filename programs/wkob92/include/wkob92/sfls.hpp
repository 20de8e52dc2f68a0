// Structure factors of an atom list and their refinement by diagonal-matrix least squares: coordinates
// and isotropic B of every atom, with an overall scale and an overall B. What is left for the next map:
// each reflection's calculated phase and the coefficient 2K Fo - |Fc|.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// A reflection of a map cycle.
struct CycleReflection {
  Hkl hkl;
  float fo = 0.0f;  // observed amplitude, absolute scale
  float s2 = 0.0f;  // (sin theta / lambda)²
};

struct ModelAtom {
  int species = 0;  // position in the species list, from 1; 0 = rejected, left out of every sum
  std::array<float, 3> xyz{};
  float occupancy = 1.0f;
  float b = 0.0f;  // isotropic, Å²
};

struct Model {
  std::vector<ModelAtom> atoms;
  float overall_b = 0.0f;
  float k = 1.0f;  // Fo / k is compared with |Fc|
};

// What the recycling tells the calculation and learns from it.
struct SfRecycling {
  bool model_edited = false;
  int stage = 0;
  int live_atoms = 0, peaks_kept = 0, peaks_expected = 0;
  float residual = 1.0f;  // written: R of the last pass
};

enum class SfMode { structure_factors = 0, refine = 3 };

struct SfResult {
  std::vector<float> fc;           // |Fc| of the last pass
  std::vector<int> phase;          // whole degrees, 1 to 360 (360 for 0)
  std::vector<float> coefficient;  // 2 K Fo - |Fc|
  float scale = 0.0f;              // K = sum |Fc| / sum Fo of the last pass
  int passes_run = 0;
  int rejected = 0;  // atoms rejected for a runaway B
  std::string listing;
};

// sin and cos of angles in [0, 2 pi] (radians) as the structure factors take them: the very floats of
// std::sin and std::cos, four at a time. As many values are written as all three hold.
void sin_cos(std::span<const float> angles, std::span<float> sines, std::span<float> cosines);

// The calculation for one group and its species; the reflections' rotated indices are prepared once
// and kept, so repeated cycles on the same reflections allocate nothing new.
class StructureFactors {
 public:
  StructureFactors(const CrystalData& crystal, const SymmetryData& symmetry, std::vector<Species> species);

  // passes: 1 (structure factors) or 7 (refinement; the last pass never refines). cycle: the map
  // cycle, printed as cycle - 1. print_level 3 and above lists every pass and every shift.
  SfResult run(SfMode mode, int cycle, int passes, const std::vector<CycleReflection>& reflections, Model& model,
               SfRecycling& recycling, int print_level = 0);

 private:
  void prepare(const std::vector<CycleReflection>& reflections);

  CrystalData crystal_;
  SymmetryData symmetry_;
  std::vector<Species> species_;
  int operators_ = 1;  // primitive operators without the inversion
  bool centric_ = false;
  float lattice_points_ = 1.0f;
  std::vector<Hkl> prepared_for_;
  std::vector<float> rotated_;  // per reflection and operator: h', k', l', h.t (cycles)
};

}  // namespace wkob92
