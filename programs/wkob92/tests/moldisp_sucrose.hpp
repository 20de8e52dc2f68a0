// Sucrose's published model as the molecular display's tests use it: the atoms of the .res file in
// their order, with the species of form.dat, and the display model built from them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job_helpers.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/moldisp_model.hpp"

struct PublishedAtom {
  std::string label;    // the published label (C1, O11, H2 ...)
  std::string element;  // "c", "h", "o"
  std::array<double, 3> xyz{};
};

inline std::vector<PublishedAtom> published_sucrose_atoms() {
  static const char* sfac_elements[] = {"c", "h", "o"};
  std::ifstream in(orvex_test::structure_file("sucrose", "res"));
  std::vector<PublishedAtom> atoms;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("HKLF", 0) == 0) break;
    std::istringstream s(line);
    PublishedAtom a;
    int sfac = 0;
    if (!(s >> a.label >> sfac >> a.xyz[0] >> a.xyz[1] >> a.xyz[2])) continue;
    if (sfac < 1 || sfac > 3 || a.label.size() < 2 || !std::isdigit(static_cast<unsigned char>(a.label[1]))) continue;
    a.element = sfac_elements[sfac - 1];
    atoms.push_back(a);
  }
  return atoms;
}

// The species of sucrose's content in form.dat order (hydrogen first).
inline std::vector<wkob92::Species> sucrose_species() {
  const auto read = wkob92::read_species(orvex_test::data_file("form.dat"), {{"c", 24}, {"h", 44}, {"o", 22}});
  EXPECT_TRUE(read.error.empty()) << read.error;
  return read.species;
}

inline int species_number(const std::vector<wkob92::Species>& species, const std::string& element) {
  for (std::size_t s = 0; s < species.size(); ++s) {
    std::string label = species[s].label;
    for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (label == element) return static_cast<int>(s) + 1;
  }
  return 0;
}

inline wkob92::CrystalData sucrose_crystal() {
  const auto cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  wkob92::CrystalData crystal;
  for (int i = 0; i < 3; ++i) {
    crystal.edges[i] = static_cast<float>(cell.parameters()[i]);
    crystal.angles[i] = static_cast<float>(cell.parameters()[i + 3]);
  }
  return crystal;
}

// The atom set of list 15 for the published atoms, without a stored bond block.
inline wkob92::AtomSet sucrose_atom_set(const std::vector<PublishedAtom>& atoms,
                                        const std::vector<wkob92::Species>& species) {
  wkob92::AtomSet set;
  int serial = 0;
  for (const PublishedAtom& p : atoms) {
    wkob92::Atom a;
    a.species = species_number(species, p.element);
    a.serial = ++serial;
    for (int k = 0; k < 3; ++k) a.xyz[k] = static_cast<float>(p.xyz[k]);
    a.b = 2.0f;
    set.atoms.push_back(a);
  }
  return set;
}

// The %data job of sucrose's cell, group, content and reflections, as the window tests start from.
inline std::string sucrose_data_commands() {
  return "%structure sucrose\n%data\nwave 0.71073\ncell 7.7160 8.6638 10.8118 90 102.982 90\nspac p 21\n"
         "cont c 24 h 44 o 22\nrefl " +
         orvex_test::structure_file("sucrose", "hkl").string() + "\nfosq\n%end\n";
}

inline wkob92::moldisp::DisplayModel sucrose_display() {
  const auto species = sucrose_species();
  return wkob92::moldisp::build_model(sucrose_crystal(), species, sucrose_atom_set(published_sucrose_atoms(), species));
}
