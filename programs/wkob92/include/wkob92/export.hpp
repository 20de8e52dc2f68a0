// The %export command: the current atom list as a model file for a refinement package (SHELX, CRYSTALS,
// MolEN, TeXan) and a plot file for a molecular graphics program (MOLDRAW, SCHAKAL, GYRAVIS, Cartesian).
// Files are written whole to a temporary file and renamed into place, so an old file is only replaced by
// a complete new one.
#pragma once

#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// Everything a writer needs.
struct ExportModel {
  std::string title;  // 80 characters
  CrystalData crystal;
  SymmetryData symmetry;
  std::vector<Species> species;
  AtomSet atoms;
  ReflectionHeader reflections;
  std::string reflection_file;
};

enum class PlotFormat { moldraw = 1, schakal = 2, gyravis = 3, cartesian = 4 };

std::string OUTSHE(const ExportModel& m);
std::string OUTCRY(const ExportModel& m, bool complete);
std::string OUTMSC(const ExportModel& m);
// MolEN atoms with the site factor and the restriction codes of each position.
std::string OUTENR(const ExportModel& m);
std::string OUTMOLD(const ExportModel& m);
std::string OUTGYRA(const ExportModel& m);
std::string OUTSHA(const ExportModel& m);
std::string OUTXYZ(const ExportModel& m);

// The plot formats' atom name: symbol (upper case; the given letter for a peak) and the list position.
std::string plot_name(const ExportModel& m, const Atom& atom, std::size_t position, const char* peak_symbol);

// The %export command as the job loop calls it.
void EXPORT(Run& run, int& status);

}  // namespace wkob92
