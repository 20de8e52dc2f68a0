// The program's routine DIRPHA.
// The settings of the phase command, read from its directive lines: every setting starts at its
// default and takes the value of the directive that names it.
#pragma once

#include <cstdint>
#include <vector>

namespace wkob92 {

class Run;
struct ReflectionHeader;

struct OriginPhase {
  int code = 0;
  int phase = 0;  // degrees
};
struct GivenPhase {
  int code = 0;
  int phase = 0;  // degrees
  float weight = 0.0f;
};

struct PhaseSettings {
  static constexpr int max_symbols = 12;
  static constexpr std::size_t max_origin = 3;
  static constexpr std::size_t max_given = 200;
  static constexpr std::size_t max_trials_listed = 20;

  int list = 0;  // reflections listed by the divergence mapping
  int symbols = 5;
  float twop = 0.0f;  // smallest alpha of a two-phase seminvariant used; 0 takes list 8's
  int onep = 3;       // largest number of one-phase seminvariants used
  bool origin_given = false;
  std::vector<OriginPhase> origin;  // at most 3
  int enantiomorph = 0;             // signed code of the enantiomorph-fixing reflection, 0 none
  std::vector<GivenPhase> given;    // at most 200
  std::vector<int> permuted;        // at most 12
  int special = 0;                  // centric symbols asked for, at most 12
  bool table = false;               // print the table of estimated alphas
  bool trials_listed = false;
  std::vector<int> trials;    // trial numbers to list, at most 20
  std::int32_t seed = 67543;  // list 7's, or the one given
  int fixed_hundred = 100;
  float stop_limit = 0.95f;  // combined figure of merit that ends the trials
  int sets_to_store = 10;
  int test = 1;                   // 0: the seed is reset to 67543
  int equivalence_rejection = 1;  // nore
  int negative_triplets = 1;      // nneg
  int negative_quartets = 1;      // nngq
  int psi_zero = 1;               // nops
  int detailed_trial = -1;
  int max_random_trials = 100;
  bool random = false;
  int random_phases = 0;  // half the strong reflections unless given
  int print_level = 0;
  bool partial = false;  // list 7's fragment flag, or the part directive
  bool print_all = false;
  bool reference_set = false;
  int strong_count = 0;  // n: the strong reflections %normal counted (list-7 header)
};

// The settings before any directive: the counts and the seed of list 7's header.
PhaseSettings default_phase_settings(const ReflectionHeader& header);

// Reads the running command's directive lines into settings (defaults first, from list 7's header).
// A fault is reported in the listing and leaves status -1. A seed above 0 is stored in list 7.
void DIRPHA(Run& run, PhaseSettings& settings, int& status);

}  // namespace wkob92
