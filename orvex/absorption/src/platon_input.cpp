/*
 * Builds text cards for PLATON: the model header, the crystal faces and the absorption request.
 * The three builders are independent and each returns finished lines as a string. Model cards come
 * from the global structure model, face cards from a text file whose lines are split and strictly
 * parsed, and correction cards from the option number and values passed in.
 */
#include "orvex/absorption/platon_input.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "fortio/record.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex {

using fortio::F;
using fortio::I;
using fortio::lit;

std::string platon_model_cards() {
  const StructureModel& m = STRUCTURE_MODEL;
  std::string title = m.title.substr(0, TITLE_LENGTH);
  // Cutting and then padding gives the title one fixed width, whatever its length in the model.
  title.resize(TITLE_LENGTH, ' ');
  std::string out = "TITL  " + title + "\n";
  std::string cell;
  fortio::Record(cell) << lit("CELL  ") << F(10, 5) << m.wavelength << m.cell.a() << m.cell.b() << m.cell.c()
                       << F(10, 3) << m.cell.alpha() << m.cell.beta() << m.cell.gamma();
  out += cell + "\n";
  std::ostringstream symmetry;
  SXLATOUT(symmetry);
  SXSYMOUT(symmetry);
  return out + symmetry.str();
}

namespace {

// Fields separated by blanks or commas.
std::vector<std::string> fields_of(std::string_view text) {
  std::vector<std::string> fields;
  std::string current;
  bool in_field = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      // Runs of separators collapse, so "1, 0" gives two fields and no empty one.
      if (in_field) fields.push_back(current);
      current.clear();
      in_field = false;
    } else {
      current += c;
      in_field = true;
    }
  }
  if (in_field) fields.push_back(current);
  return fields;
}

bool integer_field(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  const char* start = text.data() + (text[0] == '+' ? 1 : 0);
  auto [p, ec] = std::from_chars(start, end, value);
  return ec == std::errc() && p == end;
}

bool real_field(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole field must be consumed, and the "inf" and "nan" that strtod accepts are refused.
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

// A file that cannot be opened yields no lines and so an empty string; a FACE line with missing or
// unreadable fields is skipped.
std::string platon_face_cards(const std::filesystem::path& faces) {
  std::ifstream in(faces);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char& c : line)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (line.compare(0, 4, "FACE") != 0) continue;
    const std::vector<std::string> f = fields_of(std::string_view(line).substr(4));
    int h = 0, k = 0, l = 0;
    double distance = 0;
    if (f.size() < 4 || !integer_field(f[0], h) || !integer_field(f[1], k) || !integer_field(f[2], l) ||
        !real_field(f[3], distance))
      continue;
    std::string card;
    fortio::Record(card) << lit("FACE  ") << I(5) << h << k << l << F(10, 5) << distance;
    out += card + "\n";
  }
  return out;
}

std::string platon_correction_cards(int option, const PlatonAbsorptionValues& v) {
  // Both texts are twelve characters wide, so the card has the same length with or without the
  // keyword.
  const std::string check = v.check != 0 ? std::string(12, ' ') : std::string(" NOCHECK    ");
  std::string card;
  fortio::Record r(card);
  if (option == 12) {
    r << lit("MULABS  ") << F(8, 3) << v.mu << v.radius << v.min_size << v.max_size << I(3) << v.l0 << v.l1;
  } else {
    r << lit(option == 10 ? "ABSG   " : "ABST   ") << F(8, 3) << v.mu;
  }
  return card + check + "\nEND\n";
}

}  // namespace orvex
