// The instruction file from the crystal data.
#include "orvex/model/ins_from_crystal_data.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hklf_card.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

// Cards that hold one field per SFAC type continue on a further card of the same name once a card holds
// fields_per_card fields, so that every card ends within 80 columns (SFAC and UNIT cards of 82 columns
// lost their last type to every reader that takes 80).
void fields_cards(std::vector<std::string>& cards, const char* keyword, const std::vector<std::string>& fields) {
  for (std::size_t first = 0; first < fields.size(); first += fields_per_card) {
    std::string card = std::string(keyword) + "  ";
    for (std::size_t k = first; k < std::min(fields.size(), first + fields_per_card); ++k) card += fields[k];
    cards.push_back(std::string(xtalmath::trim_right(card)));
  }
}

// A number of a card in a field of `width` columns with `decimals` decimals (right-justified, a blank at
// least before it): as the user's card wrote it where it gives this very value, else with as many more
// decimals (three at most) as the value needs to be written exactly, so that a value from a CIF keeps its
// digits; else to `decimals`.
void number_field(std::string& card, double value, int width, int decimals, const std::string* given) {
  if (given) {
    double v = 0;
    if (card_number(*given, v) && v == value) {
      card += std::string(static_cast<std::size_t>(std::max<int>(1, width - static_cast<int>(given->size()))), ' ');
      card += *given;
      return;
    }
  }
  for (int more = 0; more <= 3; ++more) {
    std::string field;
    fortio::append(field, F(width + more, decimals + more), value);
    double v = 0;
    if (card_number(xtalmath::trim(field), v) && v == value) {
      card += field;
      return;
    }
  }
  fortio::append(card, F(width, decimals), value);
}

const std::string* given_field(const std::vector<std::string>& fields, std::size_t i) {
  return i < fields.size() ? &fields[i] : nullptr;
}

// Whether the sheet's reflection format (3, amplitudes; 4, intensities) covers a card's code: the data of
// codes 2, 5 (twin components) and 6 are intensities as much as those of 4, and the card keeps its code.
bool of_kind(double code, int kind) {
  const int n = static_cast<int>(std::fabs(std::trunc(code)));
  return n == kind || (kind == 4 && (n == 2 || n == 5 || n == 6));
}

// The user's HKLF card with the code the sheet chose: the card as it stands where its code is of that kind,
// else with its first number changed and the rest (scale, matrix) kept. A card that gives a code of the
// sheet's own kind alone says nothing more than the writer's own "HKLF  4".
std::string hklf_card(const std::string& given, int kind) {
  const std::size_t code = given.find_first_not_of(" \t,", 4);
  if (code == std::string::npos) return "HKLF  " + std::to_string(kind);
  const std::size_t code_end = std::min(given.find_first_of(" \t,!", code), given.size());
  double n = 0;
  const bool kept = card_number(std::string_view(given).substr(code, code_end - code), n) && of_kind(n, kind);
  if (given.find_first_not_of(" \t,", code_end) == std::string::npos && (!kept || std::trunc(n) == kind))
    return "HKLF  " + std::to_string(kind);
  if (kept) return given;
  return given.substr(0, code) + std::to_string(kind) + given.substr(code_end);
}

// An element field of a card as the model spells the element: "$C" and "c" are "C", "CL" is "Cl".
std::string element_symbol_of(std::string_view field) {
  std::string s(field.substr(0, std::min<std::size_t>(field.starts_with('$') ? 3 : 2, field.size())));
  if (s.starts_with('$')) s.erase(0, 1);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = i == 0 ? xtalmath::to_upper(s[i]) : xtalmath::to_lower(s[i]);
  if (s.size() == 2 && !std::isalpha(static_cast<unsigned char>(s[1]))) s.resize(1);
  return s;
}

}  // namespace

std::string disp_card(std::string_view name, double wavelength) {
  const std::string symbol = xtalmath::padded(name.substr(0, std::min<std::size_t>(2, name.size())), 2);
  double fp = 0, fpp = 0, mu = 0;
  const ModelServices& services = model_services();
  if (services.fprime) services.fprime(xtalmath::trim_right(symbol), wavelength, fp, fpp, mu);
  std::string s;
  fortio::Record r(s);
  r << lit("DISP  ") << lit(symbol) << F(12, 5) << fp << fpp << F(12, 2) << mu;
  return s;
}

bool standard_wavelength(double w) {
  for (const double k : {1.54178, 0.71073, 0.56083})
    if (w >= 0.99 * k && w <= 1.01 * k) return true;
  return false;
}

GivenCards given_cards(const std::filesystem::path& ins) {
  GivenCards out;
  std::ifstream in(ins);
  if (!in) return out;
  syskit::skip_byte_order_mark(in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 80) line.resize(80);
    lines.push_back(std::move(line));
  }
  bool cell = false, zerr = false;
  // Card by card, each over its continuation lines as every reader of the suite takes them.
  for (std::size_t first = 0, last = 0; first < lines.size(); first = last + 1) {
    last = last_card_line(lines, first);
    const std::string& line = lines[first];
    const std::string key = xtalmath::upper(std::string_view(line).substr(0, std::min<std::size_t>(4, line.size())));
    const bool keyword_alone = line.size() <= 4 || line[4] == ' ' || line[4] == '\t';
    if (!keyword_alone) continue;
    const auto fields = [&] {
      const std::string text = joined_card(lines, first, last);
      std::vector<std::string> f;
      for (const std::string_view field : card_fields(std::string_view(text).substr(4))) f.emplace_back(field);
      return f;
    };
    // The card as given, its lines without trailing blanks.
    const auto whole = [&] {
      std::string card;
      for (std::size_t k = first; k <= last; ++k)
        card += (k > first ? "\n" : "") + std::string(xtalmath::trim_right(lines[k]));
      return card;
    };
    if (key == "CELL" && !cell) {
      out.cell = fields();
      cell = true;
    } else if (key == "ZERR" && !zerr) {
      out.zerr = fields();
      zerr = true;
    } else if (key == "HKLF" && out.hklf.empty()) {
      out.hklf = whole();
    } else if (key == "DISP") {
      const std::vector<std::string> f = fields();
      if (!f.empty()) out.disp.emplace_back(element_symbol_of(f[0]), whole());
    } else if (key == "END " || key == "END") {
      break;
    }
  }
  return out;
}

std::vector<std::string> crystal_data_ins_cards(const CrystalDataSheet& sheet,
                                                const std::vector<std::string>& symmetry_cards,
                                                const std::string& structure_name, const GivenCards& given) {
  const StructureModel& m = STRUCTURE_MODEL;
  const double wavelength = m.wavelength;
  const bool neutron = sheet.xray == 0 && sheet.neutron != 0;
  std::vector<std::string> cards;

  const std::string title =
      "TITL  " + std::string(xtalmath::trim_right(structure_name)) + " in " + xtalmath::padded(sheet.space_group, 10);
  cards.push_back(std::string(xtalmath::trim_right(title)));
  {
    std::string s = "CELL  ";
    number_field(s, wavelength, 8, 5, given_field(given.cell, 0));
    const std::array<double, 6> p = m.cell.parameters();
    for (std::size_t i = 0; i < 6; ++i)
      number_field(s, p[i], i < 3 ? 9 : 8, i < 3 ? 4 : 3, given_field(given.cell, i + 1));
    cards.push_back(s);
  }
  {
    // Z is a count, written whole whatever decimals the card gave it ("2.000" of a SHELXL file).
    std::string s = "ZERR  ";
    fortio::append(s, I(4), sheet.z);
    s += "    ";
    for (std::size_t i = 0; i < 6; ++i)
      number_field(s, m.cell_su[i], i < 3 ? 9 : 8, i < 3 ? 4 : 3, given_field(given.zerr, i + 1));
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

  // The user's DISP cards stand for their elements; the tables' values off the tube lines for the others.
  for (int t = 0; t < m.sfac_count; ++t) {
    const std::string name(xtalmath::trim_right(m.sfac_names[t]));
    const auto own = std::find_if(given.disp.begin(), given.disp.end(), [&](const auto& d) { return d.first == name; });
    if (own != given.disp.end())
      cards.push_back(own->second);
    else if (!neutron && !standard_wavelength(wavelength) && name != "H")
      cards.push_back(disp_card(m.sfac_names[t], wavelength));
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
  // The user's card keeps its scale and index matrix: the reflections are read through it as before.
  const int kind = sheet.hklf3 != 0 ? 3 : sheet.hklf4 != 0 ? 4 : 0;
  if (kind != 0) cards.push_back(given.hklf.empty() ? "HKLF  " + std::to_string(kind) : hklf_card(given.hklf, kind));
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
