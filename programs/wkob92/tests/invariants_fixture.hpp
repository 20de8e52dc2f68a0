// The published structures taken through %data, %normal and %invariants once per test program, with the
// stored lists read back and the published model's phases (gemmi from the structure's CIF) at hand.
#pragma once

#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "job_helpers.hpp"
#include "orvex_test/cif_model.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/data.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"

namespace invariants_test {

struct Content {
  const char* name;
  const char* symbol;
  const char* gemmi_name;
  std::vector<std::pair<const char*, int>> content;
};

inline const Content& content_of(const std::string& name) {
  static const Content all[] = {
      {"sucrose", "p 21", "P 1 21 1", {{"c", 24}, {"h", 44}, {"o", 22}}},
      {"alert", "p -1", "P -1", {{"c", 44}, {"h", 46}, {"n", 2}}},
      {"p21c", "p 21/c", "P 1 21/c 1", {{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}}},
  };
  for (const Content& c : all)
    if (name == c.name) return c;
  return all[0];
}

// Runs %data on the structure's files, %normal unless told not to, then the commands given.
inline std::pair<int, std::string> run(const std::string& name, const orvex_test::TempFolder& tmp,
                                       const std::string& commands, bool normalise = true) {
  const Content& st = content_of(name);
  const auto cell = res_cell(orvex_test::structure_file(name, "res"));
  std::ostringstream job;
  job << "%structure " << name << "\n%data\ncell";
  for (double v : cell.parameters()) job << ' ' << v;
  job << "\nspacegroup " << st.symbol << "\ncontent";
  for (const auto& [el, n] : st.content) job << ' ' << el << ' ' << n;
  job << "\nreflections " << orvex_test::structure_file(name, "hkl").string() << "\nformat (3i4,2f8.2)\nfosq\n";
  if (normalise) job << "%normal\n";
  job << commands << "%end\n";
  return run_job(job.str(), tmp,
                 {{wkob92::cmd_data, wkob92::DATAKOB},
                  {wkob92::cmd_normal, wkob92::NORMAL},
                  {wkob92::cmd_invariants, wkob92::INVAR}});
}

// Phases in degrees of the published model, computed by gemmi from the CIF's atoms.
class ModelPhases {
 public:
  explicit ModelPhases(const std::string& name) {
    // Isotropic atoms are enough for the phases of the strong reflections.
    small_ = orvex_test::read_cif_model(orvex_test::structure_file(name, "cif"),
                                        gemmi::find_spacegroup_by_name(content_of(name).gemmi_name));
    calc_ = std::make_unique<gemmi::StructureFactorCalculator<gemmi::IT92<double>>>(small_.cell);
  }
  std::complex<double> structure_factor(const wkob92::Hkl& h) const {
    return calc_->calculate_sf_from_small_structure(small_, {h.h, h.k, h.l});
  }
  double phase(const wkob92::Hkl& h) const {
    const std::array<int, 3> key{h.h, h.k, h.l};
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      const std::complex<double> f = calc_->calculate_sf_from_small_structure(small_, {h.h, h.k, h.l});
      it = cache_.emplace(key, std::arg(f) * 180.0 / std::numbers::pi).first;
    }
    return it->second;
  }

 private:
  gemmi::SmallStructure small_;
  std::unique_ptr<gemmi::StructureFactorCalculator<gemmi::IT92<double>>> calc_;
  mutable std::map<std::array<int, 3>, double> cache_;
};

struct Header {
  int nrtr = 0;
};

struct Prepared {
  explicit Prepared(const std::string& n) : name(n), model(n) {}
  std::string name;
  orvex_test::TempFolder tmp;
  int status = -1;
  std::string listing;
  Header header;
  std::vector<wkob92::Hkl> records;  // list 7 in its order
  std::vector<wkob92::Hkl> strong;   // the records as strong entries 1, 2, ...
  std::vector<wkob92::Hkl> weak;     // the weak entries, worked out from list 7's header and E values
  wkob92::SymmetryData symmetry;
  wkob92::RelationshipList list8, list9;
  std::optional<wkob92::RelationshipList> list24, list10, list11, list20, list21;
  ModelPhases model;
};

// More strong reflections than the normalisation suggests, so that every kind of relationship is numerous.
inline const std::string directives = "nrtr 500";

inline std::filesystem::path structure_path(const Prepared& p) { return p.tmp / (p.name + ".bin"); }

inline const Prepared& prepared(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Prepared>> all;
  auto& slot = all[name];
  if (slot) return *slot;
  slot = std::make_unique<Prepared>(name);
  Prepared& p = *slot;
  std::tie(p.status, p.listing) = run(name, p.tmp, "%invariants\n" + directives + "\n");
  if (p.status != 0) return p;
  wkob92::StructureFile file;
  open_existing(file, structure_path(p));
  p.symmetry = wkob92::YFL02(file.SLDL(2));
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  for (const auto& r : list.records) p.records.push_back(r.hkl);
  p.list8 = wkob92::SFLXX(file, 8);
  p.list9 = wkob92::SFLXX(file, 9);
  for (auto [type, slot24] : {std::pair{24, &p.list24}, std::pair{10, &p.list10}, std::pair{11, &p.list11},
                              std::pair{20, &p.list20}, std::pair{21, &p.list21}})
    if (file.SRLIN(type)) *slot24 = wkob92::SFLXX(file, type);
  p.header.nrtr = p.list8.p[1];
  p.strong.assign(p.records.begin(), p.records.begin() + std::min<std::size_t>(p.records.size(), 700));
  const int nzro = std::min(list.header.nzro, 300);
  for (int i = static_cast<int>(list.records.size()) - 1; i >= static_cast<int>(list.records.size()) - nzro; --i)
    if (list.records[static_cast<std::size_t>(i)].key <= 0.4f)
      p.weak.push_back(list.records[static_cast<std::size_t>(i)].hkl);
  return p;
}

// The selection the command starts from, loaded from the prepared structure file.
inline wkob92::InvariantSelection selection(const Prepared& p) {
  wkob92::StructureFile file;
  open_existing(file, structure_path(p));
  wkob92::InvariantSelection sel;
  std::ostringstream out;
  EXPECT_TRUE(wkob92::DIRINV({directives}, sel.settings, out));
  EXPECT_TRUE(wkob92::load_selection(file, sel, out)) << out.str();
  return sel;
}

}  // namespace invariants_test
