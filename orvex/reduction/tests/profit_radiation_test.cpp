// The profile reduction at the wavelength the data file states: Mo, Cu and Ag data of the same crystal, each
// figure that hangs on the wavelength against Bragg's law worked out here with the published cell, the tubes'
// lines of International Tables Vol. C (Table 4.2.2.1) and the graphite monochromator's polarisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gemmi/unitcell.hpp>

#include "cad4_data.hpp"
#include "orvex/reduction/card_wavelength.hpp"
#include "orvex/reduction/merak.hpp"
#include "orvex/reduction/profit.hpp"
#include "orvex_test/temp_folder.hpp"
#include "p4_data.hpp"
#include "profit_fixture.hpp"
#include "reduction_fixture.hpp"

namespace orvex::profit {
namespace {

constexpr double deg = std::numbers::pi / 180;
constexpr double generate_width = 8;  // steps: the generator's profile width (sigma) of each line

struct Tube {
  const char* symbol;     // as PROFIT's options and a P4 SOURCE record name it
  const char* cif_type;   // _diffrn_radiation_type of dreduc.cif
  const char* line_name;  // as the listing names the line
  double alpha1, alpha2;  // A
  double mean() const { return (2 * alpha1 + alpha2) / 3; }
};
constexpr Tube tubes[] = {{"MO", "Mok\\a", "Mo K-alpha", 0.709300, 0.713590},
                          {"CU", "Cuk\\a", "Cu K-alpha", 1.540562, 1.544390},
                          {"AG", "Agk\\a", "Ag K-alpha", 0.559407, 0.563798}};

// 1/d of a reflection of the published sucrose cell.
double inverse_d(int h, int k, int l) {
  const auto& p = reduction_test::sucrose_source().cell.parameters();
  const gemmi::UnitCell cell(p[0], p[1], p[2], p[3], p[4], p[5]);
  return std::sqrt(cell.calculate_1_d2({{h, k, l}}));
}

// A number of the listing after its label: "Lambda =", "TwoTheta (max) =".
double listed(const std::string& listing, const std::string& label) {
  const std::size_t at = listing.find(label);
  if (at == std::string::npos) return NAN;
  return std::stod(listing.substr(at + label.size()));
}

// The listing's lines joined where a long text was folded (continuations are indented by four blanks).
std::string unfolded(const std::string& listing) {
  std::string out;
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    if (line.starts_with("     ") || !line.starts_with("    ") || out.empty())
      out += (out.empty() ? "" : "\n") + line;
    else
      out += " " + line.substr(4);
    at = end + 1;
  }
  return out;
}

long first_line_starting(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  long n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.starts_with(start)) return n;
  }
  return 0;
}

// The crystal measured with a tube on a CAD4, the orientation record giving its K-alpha1 and K-alpha2 and
// each scan holding both lines, without noise, shadowing or decay.
cad4_data::Cad4File cad4_file_of(const Tube& tube) {
  const cad4_data::Source source = cad4_data::at_wavelength(reduction_test::sucrose_to_high_angles(), tube.mean());
  EXPECT_EQ(source.reflections.size(), reduction_test::sucrose_to_high_angles().reflections.size());
  cad4_data::Options generate;
  generate.profiles = true;
  generate.doublet = std::array<double, 2>{tube.alpha1, tube.alpha2};
  generate.noise = false;
  generate.shadowed = 0;
  generate.renninger = false;
  generate.decay_per_group = 0;
  return cad4_data::make_cad4_file(source, generate);
}

// PROFIT (with the CAD4's monochromator in its vertical position) reads the wavelengths from the orientation
// record, and from them:
// - the listing's Lambda and the CIF's wavelength and radiation type;
// - 2-theta min and max, and sin(theta)/lambda for K-alpha1 (the listing's), from Bragg's law with the cell;
// - the doublet's relative spread, (l2 - l1) / l, by which K-alpha2 stands 2 tan(theta) (l2 - l1) / l
//   radians of 2-theta beyond K-alpha1: no scan whose K-alpha2 lies well inside it is a bad profile.
TEST(ProfitRadiation, EveryFigureOfTheWavelengthAtMoCuAndAg) {
  for (const Tube& tube : tubes) {
    SCOPED_TRACE(tube.symbol);
    const double lambda = tube.mean();
    const cad4_data::Cad4File file = cad4_file_of(tube);
    orvex_test::TempFolder folder;
    ProfitOptions options;
    options.monochromator = Monochromator::vertical;
    ProfitListing listing;
    const ProfitResult result = run_on(folder, "sucrose.dat", file.text, options, listing);
    const std::string text = unfolded(listing.listing_text());

    char said[200];
    std::snprintf(said, sizeof said,
                  " Wavelength %.5f A (%s) from the orientation record of sucrose.dat (line %ld); K-alpha1 %.5f and "
                  "K-alpha2 %.5f A",
                  lambda, tube.line_name, first_line_starting(file.text, "  32"), tube.alpha1, tube.alpha2);
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text.substr(0, 600);
    EXPECT_NEAR(listed(text, "graphite monochromator, Lambda ="), lambda, 0.000005);
    const std::string cif = orvex_test::read_file(folder.path() / "dreduc.cif");
    EXPECT_NEAR(std::stod(cif_item(cif, "_diffrn_radiation_wavelength")), lambda, 0.000005);
    EXPECT_EQ(cif_item(cif, "_diffrn_radiation_type"), tube.cif_type);

    double low = 1e9, high = 0;
    for (const cad4_data::Measurement& m : file.measurements) {
      low = std::min(low, inverse_d(m.h, m.k, m.l));
      high = std::max(high, inverse_d(m.h, m.k, m.l));
    }
    EXPECT_NEAR(listed(text, "TwoTheta (min) ="), 2 * std::asin(lambda * low / 2) / deg, 0.006);
    EXPECT_NEAR(listed(text, "TwoTheta (max) ="), 2 * std::asin(lambda * high / 2) / deg, 0.006);
    EXPECT_NEAR(listed(text, "sin(T)/L (min) ="), lambda * low / 2 / tube.alpha1, 0.0006);
    EXPECT_NEAR(listed(text, "sin(T)/L (max) ="), lambda * high / 2 / tube.alpha1, 0.0006);

    // Where K-alpha2 stands in each scan, in steps beyond K-alpha1: the scan's 96 steps span twice the angle
    // record's width in 2-theta (an omega/2theta scan, type 6). Every K-alpha2 lies well inside the scan,
    // and the widest doublets are far enough apart that a spread taken for another tube misplaces them.
    double widest = 0;
    for (const cad4_data::Measurement& m : file.measurements) {
      const double s = inverse_d(m.h, m.k, m.l) / 2;
      const double apart = 2 * (std::asin(tube.alpha2 * s) - std::asin(tube.alpha1 * s)) / deg;
      const double step = 2 * m.scan_width / 96;
      widest = std::max(widest, apart / step);
      EXPECT_LT(47.5 + 2.0 / 3 * apart / step + 2 * generate_width, 88);
    }
    if (tube.symbol == std::string("CU")) {
      EXPECT_GT(widest, 20);
    }
    EXPECT_NEAR(doublet_dispersion(result.state) / ((tube.alpha2 - tube.alpha1) / lambda), 1, 0.003);
    EXPECT_EQ(result.state.bad_profiles, 0) << listing.listing_text().substr(0, 1500);
    EXPECT_GT(result.state.accepted_profiles, 100);
  }
}

// The diffractometers whose files state their tube: how a file names it and for which line the angles are set.
struct Diffractometer {
  const char* file_name;
  const char* record;        // as the listing names the record
  const char* record_start;  // how that record's line starts
  bool set_for_alpha1;       // the angles set for K-alpha1 (P4), not for the doublet's weighted mean (CAD4)
};
constexpr Diffractometer cad4{"sucrose.dat", "orientation record", "  32", false},
    p4{"sucrose.p4t", "SOURCE record", "SOURCE", true};

// The six numbers of a cell line of the listing after its label ("New cell:").
std::array<double, 6> listed_cell(const std::string& listing, const std::string& label) {
  std::array<double, 6> p{NAN, NAN, NAN, NAN, NAN, NAN};
  const std::size_t at = listing.find(label);
  if (at == std::string::npos) return p;
  std::istringstream in(listing.substr(at + label.size()));
  for (double& v : p) in >> v;
  return p;
}

// CAD4 and P4 data of the same crystal measured with each tube, the file stating the tube's lines and each scan
// holding K-alpha2 beside K-alpha1 at half its height. PROFIT takes the file's wavelengths: the listing says
// whence, Lambda and dreduc.cif give the weighted mean and name the tube, and 2-theta max and sin(theta)/lambda
// follow from Bragg's law with the generator's true cell. The P4 intensities agree with the generator's answer
// (lorentz_polarisation_test.cpp follows them over theta). Measured again with the angles set from a
// cell 1 % too long, the P4 matrix refined from the peaks' real places gives the true cell in the listing, which it can
// only at the right wavelengths: the centroid of a whole scan is that of both lines, at the Bragg angle of their
// weighted mean, so a run that took it at K-alpha1 would give a cell short by (l2 - l1) / 3l (0.08 % at Cu). The cell
// may be off by half of that, each angle by as many radians, and the listing's rounding.
TEST(ProfitRadiation, DataReducedAtTheirFilesWavelengthAndCellAtMoCuAndAg) {
  for (const Diffractometer* diffractometer : {&cad4, &p4}) {
    const Diffractometer& d = *diffractometer;
    for (const Tube& tube : tubes) {
      SCOPED_TRACE(std::string(d.file_name) + " " + tube.symbol);
      const double lambda = std::round(tube.mean() * 1e5) / 1e5;
      xtalmath::UnitCell true_cell;
      std::string text;
      std::vector<Key> measured;
      std::map<Key, double> truth;
      std::string set_off;  // the same measured with angles set from a cell 1 % too long
      ProfitOptions options;
      if (&d == &cad4) {
        const cad4_data::Cad4File file = cad4_file_of(tube);
        text = file.text;
        true_cell = reduction_test::sucrose_to_high_angles().cell;
        for (const cad4_data::Measurement& m : file.measurements) measured.push_back({m.h, m.k, m.l});
        options.monochromator = Monochromator::vertical;
      } else {
        cad4_data::P4Options generate;
        generate.anode = tube.symbol;
        generate.lambda_mean = lambda;
        generate.lambda1 = tube.alpha1, generate.lambda2 = tube.alpha2;
        generate.left_range = 1.5;
        // Out to sin(theta)/lambda 0.5, where a cell 1 % off keeps every peak inside its scan.
        const cad4_data::Source source =
            cad4_data::at_wavelength(reduction_test::sucrose_source(), lambda, std::asin(0.5 * lambda) / deg);
        true_cell = source.cell;
        const cad4_data::P4File file = cad4_data::make_p4_file(source, generate);
        text = file.text;
        for (const cad4_data::P4Measurement& m : file.measurements) {
          measured.push_back({m.h, m.k, m.l});
          if (m.number > 0) truth[{m.h, m.k, m.l}] = m.intensity;
        }
        const auto p = true_cell.parameters();
        generate.setting_cell = xtalmath::UnitCell(p[0] * 1.01, p[1] * 1.01, p[2] * 1.01, p[3], p[4], p[5]);
        set_off = cad4_data::make_p4_file(source, generate).text;
        options.left_scan_range = generate.left_range;
      }
      orvex_test::TempFolder folder;
      ProfitListing listing;
      const ProfitResult result = run_on(folder, d.file_name, text, options, listing);
      const std::string said = unfolded(orvex_test::read_file(folder.path() / "profit.lst"));

      char whence[200];
      std::snprintf(whence, sizeof whence,
                    " Wavelength %.5f A (%s) from the %s of %s (line %ld); K-alpha1 %.5f and K-alpha2 %.5f A", lambda,
                    tube.line_name, d.record, d.file_name, first_line_starting(text, d.record_start), tube.alpha1,
                    tube.alpha2);
      EXPECT_NE(said.find(whence), std::string::npos) << whence << "\n" << said.substr(0, 800);
      EXPECT_NEAR(listed(said, "graphite monochromator, Lambda ="), lambda, 0.000005);
      const std::string cif = orvex_test::read_file(folder.path() / "dreduc.cif");
      EXPECT_NEAR(std::stod(cif_item(cif, "_diffrn_radiation_wavelength")), lambda, 0.000005);
      EXPECT_EQ(cif_item(cif, "_diffrn_radiation_type"), tube.cif_type);

      const auto& p = true_cell.parameters();
      const gemmi::UnitCell cell(p[0], p[1], p[2], p[3], p[4], p[5]);
      double high = 0;
      for (const Key& hkl : measured) high = std::max(high, std::sqrt(cell.calculate_1_d2({hkl})));
      const double set_lambda = d.set_for_alpha1 ? tube.alpha1 : lambda;
      const double theta_max = std::asin(set_lambda * high / 2);
      EXPECT_NEAR(listed(said, "TwoTheta (max) ="), 2 * theta_max / deg, 0.006);
      EXPECT_NEAR(listed(said, "sin(T)/L (max) ="), std::sin(theta_max) / tube.alpha1, 0.0006);
      // A doublet taken for another tube's would spoil the profiles by the dozen; a weak one whose right
      // background the counting noise lifts may end its border search at the scan's end (-4 1 2 at Cu).
      EXPECT_LE(result.state.bad_profiles * 100, result.state.accepted_profiles);
      if (truth.empty()) continue;

      long n = 0;
      EXPECT_LT(r_factor(records_of(orvex_test::read_file(folder.path() / "out.hkl")), truth, n), 0.01);
      EXPECT_GT(n, 100);

      options.refine_cell = true;
      options.matrix_from_reflections = false;
      orvex_test::TempFolder refined_run;
      run_on(refined_run, d.file_name, set_off, options, listing);
      const std::string refined_said = orvex_test::read_file(refined_run.path() / "profit.lst");
      const double spread = (tube.alpha2 - tube.alpha1) / (3 * lambda) / 2;
      const std::array<double, 6> refined = listed_cell(refined_said, "New cell:");
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(refined[i], p[i], p[i] * spread + 0.00005) << "edge " << i << "\n" << refined_said;
      for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(refined[i], p[i], spread / deg + 0.0005) << "angle " << i;
    }
  }
}

// The Lorentz-polarisation factor of every monochromator position, reflection by reflection over the whole
// scans (no profile analysis: every count as the generator made it). The generator's counts are 20 F^2 over
// XCAD4's factor, 2 sin 2theta / ((2 - P) cos^2 2theta + P), with P = c/(c+1) + c^2/(c^2+1) and c = cos 2thetaM
// of graphite's (002) reflection; PROFIT multiplies the net counts by 0.1 x 16.48 / |NPI| and by sin 2theta
// over half the polarisation sum: 1 + cos^2 2theta with the beta filter, c'^2 + cos^2 2theta with the
// monochromator's plane across the diffractometer's (CAD4), 1 + c'^2 cos^2 2theta with the planes parallel
// (P4), where c' = 1 - 2 (0.1293 lambda)^2 at the mean wavelength.
TEST(ProfitRadiation, LorentzPolarisationOfEveryMonochromatorPositionAtMoCuAndAg) {
  for (const Tube& tube : tubes) {
    SCOPED_TRACE(tube.symbol);
    const double lambda = tube.mean();
    const cad4_data::Cad4File file = cad4_file_of(tube);
    const double half = lambda / 2, c = 1 - 0.177788 * half * half;
    const double p = c / (c + 1) + c * c / (c * c + 1);
    const double t = 0.1293 * lambda, cos_m = 1 - 2 * t * t;
    for (const Monochromator position :
         {Monochromator::beta_filter, Monochromator::vertical, Monochromator::horizontal}) {
      SCOPED_TRACE(static_cast<int>(position));
      orvex_test::TempFolder folder;
      ProfitOptions options;
      options.monochromator = position;
      options.profile_analysis = false;
      ProfitListing listing;
      run_on(folder, "sucrose.dat", file.text, options, listing);
      const auto out = records_of(orvex_test::read_file(folder.path() / "out.hkl"));
      long compared = 0;
      for (const cad4_data::Measurement& m : file.measurements) {
        if (m.role != cad4_data::Role::normal || m.intensity < 2000) continue;
        const double c2 = std::pow(std::cos(2 * m.theta * deg), 2), m2 = cos_m * cos_m;
        const double sum = position == Monochromator::beta_filter ? 1 + c2
                           : position == Monochromator::vertical  ? m2 + c2
                                                                  : 1 + m2 * c2;
        const double expected = m.intensity * 1.648 * ((2 - p) * c2 + p) / sum;
        const auto found = out.find({m.h, m.k, m.l});
        ASSERT_NE(found, out.end());
        EXPECT_NEAR(found->second.intensity / expected, 1, 0.002)
            << m.h << " " << m.k << " " << m.l << " 2theta " << 2 * m.theta;
        ++compared;
      }
      EXPECT_GT(compared, 100);
    }
  }
}

// The CAD4 file with other numbers in the wavelength fields of its orientation record (columns 36-53).
std::string with_lambdas(std::string text, double lambda1, double lambda2) {
  const std::size_t at = text.find("\n  32") + 1;
  char fields[19];
  std::snprintf(fields, sizeof fields, "%9.6f%9.6f", lambda1, lambda2);
  text.replace(at + 35, 18, fields);
  return text;
}

// Where a run's wavelengths come from, and what it says: the data file's (a CAD4 orientation record with
// both lines, one line twice, K-alpha1 alone; a P4 SOURCE record with the three, the mean alone, the symbol
// alone), the tube chosen where the file states none or the user takes another, and the CELL card's when it
// is another tube's. One line given as the tube's K-alpha mean gets the tube's doublet about it: its mean
// stays the line, its spread that of the tables (Cu 0.003828 A, Ag 0.004391 A; the options' older table of
// Ag, 0.56083 with 0.55936 and 0.56378, differs by 0.00003).
TEST(ProfitRadiation, WhereTheWavelengthsComeFromAndWhatTheRunSays) {
  const cad4_data::Source cu_source = cad4_data::at_wavelength(reduction_test::sucrose_source(), 1.54184);
  const std::string cu_cad4 = cad4_data::make_cad4_file(cu_source, {}).text;  // 1.54184 in both fields
  const std::string mo_cad4 = reduction_test::sucrose_file().text;            // 0.71073 in both fields
  auto p4 = [](const char* anode, double mean, double alpha1, double alpha2, bool record) {
    cad4_data::P4Options o;
    o.anode = anode, o.lambda_mean = mean, o.lambda1 = alpha1, o.lambda2 = alpha2, o.source_record = record;
    o.standards_every = 0;
    const cad4_data::Source source = cad4_data::at_wavelength(reduction_test::sucrose_source(), mean, 60);
    return cad4_data::make_p4_file(source, o).text;
  };
  const std::string cell_mo = "CELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\n",
                    cell_cu = "CELL 1.54178 7.7160 8.6638 10.8118 90 102.982 90\n";
  struct Case {
    std::string name, file, chosen, cell;
    double mean, spread;         // the run's; a spread of 0 for one line
    std::string cif_type, said;  // words of the listing, folded lines joined
  } cases[] = {
      {"sucrose.dat", with_lambdas(cu_cad4, 1.540562, 1.544390), "", "", 1.54184, 0.003828, "Cuk\\a",
       " Wavelength 1.54184 A (Cu K-alpha) from the orientation record of sucrose.dat (line 11); K-alpha1 1.54056 "
       "and K-alpha2 1.54439 A"},
      {"sucrose.dat", cu_cad4, "", "", 1.54184, 0.003828, "Cuk\\a",
       " Wavelength 1.54184 A (Cu K-alpha) from the orientation record of sucrose.dat (line 11); K-alpha1"},
      {"sucrose.dat", with_lambdas(cu_cad4, 1.54056, 1.54056), "", "", 1.54056, 0, "Cuk\\a~1~",
       " Wavelength 1.54056 A (Cu K-alpha-1) from the orientation record of sucrose.dat (line 11)\n"},
      {"sucrose.dat", mo_cad4, "", "", 0.71073, 0.00429, "Mok\\a",
       " Wavelength 0.71073 A (Mo K-alpha) from the orientation record of sucrose.dat (line 11); K-alpha1 0.70930 "
       "and K-alpha2 0.71359 A"},
      // The data file's own tube chosen: its numbers, not the table's 1.54178.
      {"sucrose.dat", cu_cad4, "Cu", "", 1.54184, 0.003828, "Cuk\\a", " from the orientation record of sucrose.dat"},
      {"sucrose.dat", cu_cad4, "MO", "", 0.71073, 0.00429, "Mok\\a",
       " Wavelength 0.71073 A (Mo K-alpha) as chosen, where sucrose.dat states 1.54184 A (Cu K-alpha); K-alpha1"},
      {"sucrose.dat", with_lambdas(cu_cad4, 0, 0), "", "", 0.71073, 0.00429, "Mok\\a",
       " Wavelength 0.71073 A (Mo K-alpha) assumed: sucrose.dat states no wavelength, and no tube was chosen;"},
      {"sucrose.p4t", p4("CU", 1.54184, 1.540562, 1.544390, true), "", "", 1.54184, 0.003828, "Cuk\\a",
       " Wavelength 1.54184 A (Cu K-alpha) from the SOURCE record of sucrose.p4t (line 7); K-alpha1 1.54056 and "
       "K-alpha2 1.54439 A"},
      {"sucrose.p4t", p4("AG", 0.56087, 0.55941, 0.56380, false), "AG", "", 0.56083, 0.004391, "Agk\\a",
       " Wavelength 0.56083 A (Ag K-alpha) as chosen: sucrose.p4t states no wavelength;"},
      {"sucrose.p4t", p4("AG", 0.56087, 0.55941, 0.56380, true).replace(0, 0, "SOURCE AG 0.56087\n"), "", "", 0.56087,
       0.004391, "Agk\\a", " Wavelength 0.56087 A (Ag K-alpha) from the SOURCE record of sucrose.p4t (line 1)"},
      {"sucrose.p4t", p4("CU", 1.54184, 1.540562, 1.544390, true).replace(0, 0, "SOURCE CU\n"), "", "", 1.54178,
       0.003828, "Cuk\\a", " Wavelength 1.54178 A (Cu K-alpha) from the SOURCE record of sucrose.p4t (line 1)"},
      // The CELL card of another tube is said, in the words of the CAD4 reduction; of the same tube it is not.
      {"sucrose.dat", cu_cad4, "", cell_mo, 1.54184, 0.003828, "Cuk\\a",
       " The data file's wavelength, 1.54184 A (Cu K-alpha), is not that of the CELL card of sucrose.ins, 0.71073 A "
       "(Mo K-alpha): the reduction and dreduc.cif take the data file's; the project keeps the CELL card's, which "
       "the crystal-data sheet takes first. Mend the CELL card if the crystal was measured with the data file's\n"},
      {"sucrose.dat", cu_cad4, "", cell_cu, 1.54184, 0.003828, "Cuk\\a", "(line 11); K-alpha1"},
      {"sucrose.dat", cu_cad4, "MO", cell_cu, 0.71073, 0.00429, "Mok\\a",
       " The wavelength chosen, 0.71073 A (Mo K-alpha), is not that of the CELL card of sucrose.ins, 1.54178 A "
       "(Cu K-alpha): the reduction and dreduc.cif take the one chosen;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    orvex_test::TempFolder folder;
    write(folder.path() / c.name, c.file);
    if (!c.cell.empty()) write(folder.path() / "sucrose.ins", "TITL sucrose\n" + c.cell + "UNIT 24 44 22\nEND\n");
    const DataFileChoice choice = choose_data_file(folder.path() / "sucrose");
    ProfitState state;
    state.options.radiation = c.chosen;
    state.options.monochromator = Monochromator::vertical;
    ProfitListing listing;
    choose_wavelengths(state, stated_wavelengths(choice.path, choice.geometry), c.name,
                       cell_card_wavelength(c.cell.empty() ? "" : folder.path() / "sucrose.ins"), listing);
    EXPECT_NEAR(state.wavelength, c.mean, 0.000005);
    EXPECT_NEAR((2 * state.wavelength_a1 + state.wavelength_a2) / 3, state.wavelength, 0.000005);
    EXPECT_NEAR(state.wavelength_a2 - state.wavelength_a1, c.spread, 0.00004);
    EXPECT_NE((unfolded(listing.listing_text()) + "\n").find(c.said), std::string::npos) << listing.listing_text();
    ReductionCounts counts;
    EXPECT_EQ(cif_item(profit_cif(state, counts, "sucrose", "2026-12-13", listing), "_diffrn_radiation_type"),
              c.cif_type);
  }
}

// What a PROFIT run on the data file says as it refuses it; nothing may have been written.
std::string refusal(const orvex_test::TempFolder& folder, const std::string& name, const std::string& file) {
  ProfitListing listing;
  std::string said;
  try {
    run_on(folder, name, file, {}, listing);
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& e) {
    said = e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.hkl"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "dreduc.cif"));
  return said;
}

// A wavelength no experiment uses is refused with its file, record and line, before anything is written.
TEST(ProfitRadiation, AnImpossibleWavelengthIsRefusedWithItsLine) {
  cad4_data::P4Options zero;
  zero.lambda_mean = 0;
  struct Case {
    std::string name, file, said;
  } cases[] = {
      {"sucrose.dat", with_lambdas(reduction_test::sucrose_file().text, 12, 12),
       " ** The wavelength 12 A on the orientation record of sucrose.dat (line 11) is beyond 10 A"},
      {"sucrose.dat", with_lambdas(reduction_test::sucrose_file().text, 0.7093, 0),
       " ** The wavelength 0 A on the orientation record of sucrose.dat (line 11) is not above 0 A"},
      {"sucrose.p4t", cad4_data::make_p4_file(reduction_test::sucrose_source(), zero).text,
       " ** The wavelength 0 A on the SOURCE record of sucrose.p4t (line 7) is not above 0 A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder folder;
    EXPECT_EQ(refusal(folder, c.name, c.file), c.said);
  }
}

// Records whose K-alpha lines are no tube's doublet, or whose tube symbol names another tube than their numbers:
// each is refused before anything is written, naming the record, the file and the line, by PROFIT (CAD4
// orientation record, P4 SOURCE record) and by the other readers of the CAD4 orientation record (XCAD4's reader
// and the MERAK conversion, which writes no .omx from it). The spreads are worked out here: 1.54056 and 2.29 A
// lie (2.29 - 1.54056) / 1.54056 = 48.6 % apart; a tube's two lines lie within 0.8 % (Ag).
TEST(ProfitRadiation, LinesOfNoTubesDoubletOrAnotherTubesAreRefusedWithTheirRecord) {
  const cad4_data::Source cu_source = cad4_data::at_wavelength(reduction_test::sucrose_source(), 1.54184);
  const std::string cu_cad4 = cad4_data::make_cad4_file(cu_source, {}).text;
  const std::string p4 = [] {
    cad4_data::P4Options o;
    o.standards_every = 0;
    return cad4_data::make_p4_file(cad4_data::at_wavelength(reduction_test::sucrose_source(), 0.71073, 25), o).text;
  }();
  const auto with_source = [&](const std::string& record) {
    const std::size_t at = p4.find("\nSOURCE") + 1;
    return p4.substr(0, at) + record + p4.substr(p4.find('\n', at));
  };
  const long source_line = first_line_starting(p4, "SOURCE");
  const std::string p4_place = "on the SOURCE record of sucrose.p4t (line " + std::to_string(source_line) + ")";
  struct Case {
    std::string what, name, file, said;
  } cases[] = {
      {"Cu lines swapped", "sucrose.dat", with_lambdas(cu_cad4, 1.544390, 1.540562),
       "The K-alpha1 line 1.54439 A on the orientation record of sucrose.dat (line 11) is longer than its K-alpha2 "
       "line 1.54056 A: the two stand the wrong way round (K-alpha1 is the shorter line of a tube)"},
      {"far apart", "sucrose.dat", with_lambdas(cu_cad4, 1.54056, 2.29),
       "The K-alpha1 line 1.54056 A and the K-alpha2 line 2.29 A on the orientation record of sucrose.dat (line 11) "
       "lie 48.6 % apart: the two K-alpha lines of a tube lie within 1 % of each other (0.25 % at Cu, 0.6 % at Mo, "
       "0.8 % at Ag)"},
      {"Cu named with Mo's numbers", "sucrose.p4t", with_source("SOURCE CU   0.71073  0.70930  0.71359"),
       "The SOURCE record of sucrose.p4t (line " + std::to_string(source_line) +
           ") names the Cu tube but gives 0.71073 A (Mo K-alpha): mend the symbol or the wavelengths"},
      {"P4 lines swapped", "sucrose.p4t", with_source("SOURCE CU   1.54184  1.54439  1.54056"),
       "The K-alpha1 line 1.54439 A " + p4_place +
           " is longer than its K-alpha2 line 1.54056 A: the two stand the wrong way round (K-alpha1 is the shorter "
           "line of a tube)"},
      {"P4 lines far apart", "sucrose.p4t", with_source("SOURCE CU   1.79037  1.54056  2.29000"),
       "The K-alpha1 line 1.54056 A and the K-alpha2 line 2.29 A " + p4_place + " lie 48.6 % apart"},
      {"a mean of other lines", "sucrose.p4t", with_source("SOURCE MO   0.72000  0.70930  0.71359"),
       "The mean wavelength 0.72000 A on the SOURCE record of sucrose.p4t (line " + std::to_string(source_line) +
           ") is not that of its lines, (2 K-alpha1 + K-alpha2) / 3 = 0.71073 A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder;
    const std::string said = refusal(folder, c.name, c.file);
    EXPECT_EQ(said.rfind(" ** " + c.said, 0), 0u) << said;
    if (c.name != "sucrose.dat") continue;
    // The CAD4 reduction's reader, in the same words from a small letter.
    std::string lower = c.said;
    lower[0] = 't';
    try {
      reduction_test::read_text(c.file);
      ADD_FAILURE() << "XCAD4's reader took it";
    } catch (const xcad4::Cad4ReadError& e) {
      EXPECT_EQ(std::string(e.what()), lower);
      EXPECT_EQ(e.line(), 11);
    }
    // The MERAK conversion reads the file PROFIT was given.
    const merak::Cad4Conversion converted = merak::convert_cad4(
        folder.path() / "sucrose.dat", folder.path() / "data_raw.merak", folder.path() / "cad4.omx");
    EXPECT_NE(converted.lines[2].find(lower + ": no cad4.omx written"), std::string::npos) << converted.lines[2];
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cad4.omx"));
  }
  // The lines of each tube, and one line given twice, pass.
  for (const auto& [alpha1, alpha2] : {std::pair{0.559407, 0.563798},
                                       {0.709300, 0.713590},
                                       {1.540562, 1.544390},
                                       {2.289700, 2.293606},
                                       {1.54184, 1.54184}})
    EXPECT_EQ(doublet_fault(alpha1, alpha2, {"the orientation record", "x.dat", 11}), "") << alpha1;
}

// Orientation records that a copy or the diffractometer left damaged: record 2 cut after K-alpha2 (no
// attenuator factor), its wavelength fields moved two columns on, an attenuator factor of 0. Read by their
// right end they would put K-alpha1 where no field takes it (Cu data reduced as Mo, with the default factor
// 30.81 for the file's 16.67); PROFIT refuses each in the words of the CAD4 reduction's reader, naming the
// file, the line and the field, and leaves the earlier reflection file and the data file as they were.
TEST(ProfitRadiation, DamagedOrientationRecordsAreRefusedAsTheCad4ReductionRefusesThem) {
  const std::string cu_cad4 =
      cad4_data::make_cad4_file(cad4_data::at_wavelength(reduction_test::sucrose_source(), 1.54184), {}).text;
  const long line = first_line_starting(cu_cad4, "  32");
  ASSERT_EQ(line, 11);
  const std::size_t at = cu_cad4.find("\n  32") + 1, end = cu_cad4.find('\n', at);
  const std::string record = cu_cad4.substr(at, end - at);
  ASSERT_EQ(record.size(), 62u);
  const auto with_record = [&](const std::string& replacement) {
    return cu_cad4.substr(0, at) + replacement + cu_cad4.substr(end);
  };
  const std::string place = "sucrose.dat, line 11: orientation record 2: ";
  struct Case {
    std::string what, file, said;
  } cases[] = {
      {"cut after K-alpha2", with_record(record.substr(0, 53)),
       place + "cut short, nothing in columns 54-62 (attenuator factor)"},
      {"wavelengths two columns on", with_record(record.substr(0, 35) + "  " + record.substr(35)),
       place + "columns 63-80 hold \"00\" after the attenuator factor (columns 54-62), the record's last field: its "
               "fields stand out of their columns"},
      {"attenuator factor 0", with_record(record.substr(0, 53) + " 0.000000"),
       place + "the attenuator factor is 0, and the reflections measured with the attenuator are multiplied by it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder;
    write(folder.path() / "out.hkl", "earlier\n");
    ProfitListing listing;
    std::string said;
    try {
      run_on(folder, "sucrose.dat", c.file, {}, listing);
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      said = e.what();
    }
    EXPECT_EQ(said, " ** " + c.said);
    EXPECT_EQ(orvex_test::read_file(folder.path() / "out.hkl"), "earlier\n");
    EXPECT_EQ(orvex_test::read_file(folder.path() / "sucrose.dat"), c.file);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "dreduc.cif"));
    // The CAD4 reduction's reader in the same words.
    try {
      reduction_test::read_text(c.file);
      ADD_FAILURE() << "XCAD4's reader took it";
    } catch (const xcad4::Cad4ReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.said);
      EXPECT_EQ(e.line(), 11);
    }
    // The MERAK conversion reads the same record for its orientation file.
    const merak::Cad4Conversion converted = merak::convert_cad4(
        folder.path() / "sucrose.dat", folder.path() / "data_raw.merak", folder.path() / "cad4.omx");
    EXPECT_NE(converted.lines[2].find(c.said + ": no cad4.omx written"), std::string::npos) << converted.lines[2];
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cad4.omx"));
  }
  // The record whole: Cu K-alpha from the file, its attenuator factor in force.
  orvex_test::TempFolder folder;
  ProfitListing listing;
  run_on(folder, "sucrose.dat", with_record(record.substr(0, 35) + " 1.540562 1.54439016.670000"), {}, listing);
  EXPECT_NE(unfolded(listing.listing_text())
                .find("Wavelength 1.54184 A (Cu K-alpha) from the orientation record of sucrose.dat"),
            std::string::npos);
  EXPECT_EQ(cif_item(orvex_test::read_file(folder.path() / "dreduc.cif"), "_diffrn_radiation_wavelength"), "1.54184");
}

}  // namespace
}  // namespace orvex::profit
