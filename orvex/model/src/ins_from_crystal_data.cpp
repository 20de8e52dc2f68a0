// The instruction file from the crystal data.
#include "orvex/model/ins_from_crystal_data.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

constexpr int names_per_card = 20;

// Cards that hold one field per SFAC type continue on a further card of the same name after
// twenty fields.
void fields_cards(std::vector<std::string>& cards, const char* keyword, const std::vector<std::string>& fields) {
  for (std::size_t first = 0; first < fields.size(); first += names_per_card) {
    std::string card = std::string(keyword) + "  ";
    for (std::size_t k = first; k < std::min(fields.size(), first + names_per_card); ++k) card += fields[k];
    cards.push_back(std::string(xtalmath::trim_right(card)));
  }
}

}  // namespace

bool standard_wavelength(double w) {
  for (const double k : {1.54178, 0.71073, 0.56083})
    if (w >= 0.99 * k && w <= 1.01 * k) return true;
  return false;
}

std::vector<std::string> crystal_data_ins_cards(const CrystalDataSheet& sheet,
                                                const std::vector<std::string>& symmetry_cards,
                                                const std::string& structure_name) {
  const StructureModel& m = STRUCTURE_MODEL;
  const double wavelength = m.wavelength;
  const bool neutron = sheet.xray == 0 && sheet.neutron != 0;
  std::vector<std::string> cards;

  const std::string title =
      "TITL  " + std::string(xtalmath::trim_right(structure_name)) + " in " + xtalmath::padded(sheet.space_group, 10);
  cards.push_back(std::string(xtalmath::trim_right(title)));
  {
    std::string s;
    fortio::Record r(s);
    r << lit("CELL  ") << F(8, 5) << wavelength << F(9, 4) << m.cell.a() << m.cell.b() << m.cell.c() << F(8, 3)
      << m.cell.alpha() << m.cell.beta() << m.cell.gamma();
    cards.push_back(s);
  }
  {
    std::string s;
    fortio::Record r(s);
    r << lit("ZERR  ") << I(4) << sheet.z << lit("    ") << F(9, 4) << m.cell_su[0] << m.cell_su[1] << m.cell_su[2]
      << F(8, 3) << m.cell_su[3] << m.cell_su[4] << m.cell_su[5];
    cards.push_back(s);
  }
  for (const auto& c : symmetry_cards) cards.push_back(std::string(xtalmath::trim_right(c)));

  int heaviest = 0;
  const ModelServices& services = model_services();
  if (!neutron) {
    std::vector<std::string> names;
    for (int t = 0; t < m.sfac_count; ++t) {
      names.push_back(xtalmath::padded(m.sfac_names[t], 5));
      std::string symbol = m.sfac_names[t].substr(0, 2), name;
      int z = 0;
      ElementProperties props{};
      PROP_LOOKUP(symbol, z, name, props);
      heaviest = std::max(heaviest, z);
    }
    fields_cards(cards, "SFAC", names);
  } else {
    for (int t = 0; t < m.sfac_count; ++t) {
      std::string symbol = m.sfac_names[t].substr(0, 2), name;
      int z = 0;
      ElementProperties v{};
      NEUTRON_LOOKUP(symbol, z, name, v);
      heaviest = std::max(heaviest, z);
      // Values are numbered from 1 as the element tables number them.
      auto value = [&v](int k) { return v[static_cast<std::size_t>(k - 1)]; };
      double mu = value(12) * wavelength / 1.798 + value(11);
      if (xtalmath::trim_right(m.sfac_names[t]) == "H" && services.modify_h_absorption)
        services.modify_h_absorption(mu);
      std::string first, second;
      fortio::Record r1(first);
      r1 << lit("SFAC  ") << lit(xtalmath::padded(m.sfac_names[t], 2)) << lit("     ") << F(9, 5) << 0.0 << 0.0 << 0.0
         << 0.0 << F(10, 5) << 0.0 << 0.0 << lit(" = ");
      fortio::Record r2(second);
      r2 << lit("      ") << F(10, 5) << 0.0 << 0.0 << value(9) << F(8, 3) << 0.0 << value(10) << F(10, 3) << mu
         << F(8, 3) << value(19) << value(21);
      cards.push_back(first);
      cards.push_back(second);
    }
  }

  if (!neutron && !standard_wavelength(wavelength)) {
    for (int t = 0; t < m.sfac_count; ++t) {
      if (xtalmath::trim_right(m.sfac_names[t]) == "H") continue;
      const std::string symbol = xtalmath::padded(m.sfac_names[t], 2);
      double fp = 0, fpp = 0, mu = 0;
      if (services.fprime) services.fprime(xtalmath::trim_right(symbol), wavelength, fp, fpp, mu);
      std::string s;
      fortio::Record r(s);
      r << lit("DISP  ") << lit(symbol) << F(12, 5) << fp << fpp << F(12, 2) << mu;
      cards.push_back(s);
    }
  }

  std::vector<std::string> units;
  for (int t = 0; t < m.sfac_count; ++t) {
    std::string u = std::to_string(m.unit_counts[t]);
    u.resize(std::max<std::size_t>(u.size(), 5), ' ');
    units.push_back(u);
  }
  fields_cards(cards, "UNIT", units);
  // No TEMP card for a temperature nobody gave: the card would state one.
  if (sheet.temperature > 0) {
    std::string s;
    fortio::Record r(s);
    r << lit("TEMP  ") << I(4) << static_cast<long>(std::lround(sheet.temperature - 273));
    cards.push_back(s);
  }
  cards.push_back(std::string(xtalmath::trim_right("SIZE  " + sheet.size_text)));
  cards.push_back(heaviest <= 18 ? "TREF  50" : "PATT");
  if (sheet.hklf3 != 0)
    cards.push_back("HKLF  3");
  else if (sheet.hklf4 != 0)
    cards.push_back("HKLF  4");
  cards.push_back("END");
  return cards;
}

bool write_crystal_data_ins(const std::filesystem::path& file, const std::vector<std::string>& cards,
                            std::string& error) {
  try {
    syskit::AtomicWriter out(file);
    for (const auto& c : cards) out << c << '\n';
    out.commit();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace orvex
