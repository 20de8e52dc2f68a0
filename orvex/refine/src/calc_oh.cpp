#include "orvex/refine/calc_oh.hpp"

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/refine/parst.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

OxygenSites oxygen_sites(const StructureModel& m) {
  OxygenSites sites;
  for (int t = 0; t < m.sfac_count; ++t) {
    if (m.sfac_names[t] == "O") sites.o_type = t + 1;
    if (m.sfac_names[t] == "H") sites.h_type = t + 1;
  }
  if (sites.o_type == 0) return sites;
  for (int n = 0; n < m.atom_count; ++n)
    if (m.atom_type[n] == sites.o_type) sites.oxygens.push_back(xtalmath::upper(m.labels[n]).substr(0, 4));
  return sites;
}

std::string charges_ins_text(const std::vector<std::string>& chosen, const CalcOhSettings& settings, int h_type,
                             const ParstStructure& structure, const std::vector<double>& charges) {
  using fortio::A;
  using fortio::F;
  using fortio::I;
  using fortio::X;
  std::string out;
  fortio::Record r(out);
  r << I(3) << static_cast<int>(chosen.size()) << F(6, 2) << settings.gaussian << settings.oh_distance << I(3)
    << (settings.water ? 1 : 0) << h_type;
  r.new_record();
  for (const std::string& oxygen : chosen) {
    r << X(1) << A(6) << xtalmath::padded(oxygen.substr(0, 4), 6) << F(7, 3) << settings.h_charge;
    r.new_record();
  }
  for (std::size_t n = 0; n < structure.atoms.size(); ++n) {
    r << X(1) << A(6) << xtalmath::padded(structure.atoms[n].label, 6) << F(7, 3)
      << (n < charges.size() ? charges[n] : 0.0);
    r.new_record();
  }
  return out;
}

std::string calc_oh_program() { return find_outside_program("hydrogen"); }

std::string calc_oh_missing_advice() { return start_files::missing_program_advice("CALC-OH", EXEPATH("hydrogen")); }

}  // namespace orvex
