// The program's routine STOPR.
#include "wkob92/final_atom_list.hpp"

#include <algorithm>
#include <cstdlib>

#include "wkob92/recycling.hpp"

namespace wkob92 {

void STOPR(StructureFile& file, std::vector<int>& codes, PeakTableState& state, const PeakTableInputs& in,
           std::ostream& out) {
  AtomSet table = SFL15(file);
  const int kept_level = state.print_level;
  if (state.print_level == 0) state.print_level = 2;
  const int ns = static_cast<int>(in.species.size());
  const std::size_t total = table.atoms.size();
  std::vector<int> saved_species(total);
  for (std::size_t i = 0; i < total; ++i) saved_species[i] = std::max(0, table.atoms[i].species);

  // The peaks right after the last labelled atom that are more than half as high take part in the
  // interpretation; the table is in decreasing height.
  std::size_t count = total;
  std::size_t last = 0;
  for (std::size_t i = 0; i < total; ++i)
    if (saved_species[i] > 0) last = i + 1;
  if (last > 0) {
    const float half = 0.5f * height_of(table.atoms[last - 1]);
    count = last;
    while (count < total && height_of(table.atoms[count]) > half) ++count;
  }

  // The peaks kept beside the labelled atoms stay in the model: the interpretation takes them as atoms
  // of the lightest non-hydrogen species (those it rejects keep that species without a fragment). Left
  // unlabelled, the interpretation would pass them over and the model would lose them.
  const std::size_t kept_from = last > 0 ? last : count;
  for (std::size_t i = kept_from; i < count; ++i) saved_species[i] = first_heavy_species(in.species);
  AtomSet reduced = table;
  reduced.atoms.resize(count);
  for (std::size_t i = kept_from; i < count; ++i) {
    reduced.atoms[i].species = saved_species[i];
    reduced.atoms[i].serial = 1;
  }
  codes.assign(total, 0);
  int mode = interpret_labels_quiet;
  if (count > 0) {
    InterpretationSettings settings = in.settings;
    settings.residual = std::max(0.0f, state.current_r);
    const Interpretation result =
        MAINCL(reduced, mode, state.print_level, {in.crystal, in.symmetry, in.species}, settings, out);
    std::copy_n(result.labels.begin(), std::min(count, result.labels.size()), codes.begin());
  }
  // The species stay those the recycling gave; the interpretation adds the fragments.
  for (std::size_t i = 0; i < count; ++i) {
    const int sign = codes[i] > 0 ? 1 : -1;
    int f = std::abs(codes[i]) % 100;
    if (f == 99) f = 0;
    if (saved_species[i] != 0) codes[i] = sign * ((ns - saved_species[i] + 1) * 100 + f);
  }
  for (std::size_t i = 0; i < count; ++i) {
    table.atoms[i].xyz = reduced.atoms[i].xyz;
    table.atoms[i].occupancy = reduced.atoms[i].occupancy;
  }
  for (std::size_t i = count; i < total; ++i) {
    table.atoms[i].species = 0;
    table.atoms[i].serial = 0;
    codes[i] = -1;
  }
  table.has_bonds = reduced.has_bonds;
  table.bonds = reduced.bonds;

  state.stage = stage_final;
  mode = interpret_labels_quiet;
  OUTPEA(table, codes, mode, state, in, out);

  for (std::size_t i = 0; i < total; ++i)
    if (saved_species[i] == 0) {
      table.atoms[i].species = 0;
      table.atoms[i].serial = 0;
    }
  table.recycling.residual = state.current_r;
  table.has_bonds = true;
  FRM15(file, table);
  state.print_level = kept_level;
}

}  // namespace wkob92
