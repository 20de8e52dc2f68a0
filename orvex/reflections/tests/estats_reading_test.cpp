// What the E statistics take from a project's reflection file: the records through the HKLF card of its
// instruction file (an index matrix, a matrix of halves, one that does not fit the data, a card that cannot
// be read), and, in a cell given primitive, only the reflections that the centring the data show allows.
// Judged against the mean |E^2 - 1| of Wilson's acentric and centric distributions (0.736 and 0.968) and an
// independent normalisation worked out here from the file.
#include "orvex/reflections/estats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gemmi/symmetry.hpp>

#include "computed_data.hpp"
#include "estats_project_fixture.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/hklf_variants.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Wilson's mean |E^2 - 1| of the general reflections.
constexpr double acentric_mean = 0.736, centric_mean = 0.968;

using Lattice = std::function<bool(int h, int k, int l)>;  // true for a reflection the lattice allows

// The mean |E^2 - 1| of the general reflections (no index 0) of a SHELX reflection file of a primitive
// triclinic cell, worked out without the module: the records through `take` (the model's indices, or none
// for a record to pass over), those the lattice forbids left out, Friedel pairs averaged, E^2 = I / <I> in
// shells of 400 reflections in sin(theta)/lambda, a negative intensity counted as 0.
double independent_mean(const fs::path& hkl, const xtalmath::UnitCell& cell, const Lattice& allowed,
                        const std::function<bool(std::array<int, 3>&)>& take) {
  std::ifstream in(hkl);
  std::map<std::array<int, 3>, std::pair<double, int>> unique;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 28) continue;
    std::array<int, 3> x{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))};
    if (x == std::array<int, 3>{0, 0, 0}) break;
    if (!take(x) || !allowed(x[0], x[1], x[2])) continue;
    const std::array<int, 3> minus{-x[0], -x[1], -x[2]};
    auto& u = unique[std::max(x, minus)];
    u.first += std::stod(line.substr(12, 8));
    u.second += 1;
  }
  struct R {
    double s2, intensity;
    bool general;
  };
  std::vector<R> data;
  for (const auto& [x, sum] : unique)
    data.push_back({1 / std::pow(cell.d(x[0], x[1], x[2]), 2), std::max(sum.first / sum.second, 0.0),
                    x[0] != 0 && x[1] != 0 && x[2] != 0});
  std::sort(data.begin(), data.end(), [](const R& a, const R& b) { return a.s2 < b.s2; });
  double total = 0;
  long n = 0;
  for (std::size_t start = 0; start < data.size(); start += 400) {
    const std::size_t end = std::min(data.size(), start + 400);
    double mean = 0;
    for (std::size_t i = start; i < end; ++i) mean += data[i].intensity;
    mean /= static_cast<double>(end - start);
    for (std::size_t i = start; i < end; ++i)
      if (data[i].general) {
        total += std::abs(data[i].intensity / mean - 1);
        ++n;
      }
  }
  return total / static_cast<double>(n);
}

bool take_as_written(std::array<int, 3>&) { return true; }

// The instruction file of a cell given primitive and triclinic, as an indexing program hands it over.
std::string primitive_instructions(const xtalmath::UnitCell& cell, const std::string& hklf = "HKLF 4") {
  std::ostringstream ins;
  ins << "TITL given primitive\nCELL 0.71073";
  for (const double v : cell.parameters()) ins << ' ' << v;
  ins << "\nZERR 8 0.001 0.001 0.001 0 0 0\nLATT 1\nSFAC C N O S\nUNIT 80 16 16 8\n" << hklf << "\nEND\n";
  return ins.str();
}

class EstatsData : public test::ProjectFolder {
 protected:
  // The E statistics of the project's files as the job reads them: the model of its instruction file, the
  // reading `reading`; the listing kept in `listing_`.
  EstatsResult statistics(const std::string& name, const EstatsReading& reading, std::string& message) {
    int mode = 1;
    SXMDLIN(mode);
    const StructureModel model = STRUCTURE_MODEL;
    listing_.clear();
    const auto sink = [this](std::string_view line) { listing_ += std::string(line) + "\n"; };
    std::vector<EstatsReflection> merged;
    if (!estats_merge(model, path(name + ".hkl"), path("file3.tmp"), sink, merged, message, reading)) return {};
    return estats_statistics(lines(estats_instruction_text(model, 1)), merged, 1, sink, nullptr);
  }
  std::string listing_;
};

// Crystals of every centring, one acentric and one centric group each, measured in their centred cell and
// handed over as a primitive one: the reflections the centring forbids are in the file with I about 0, as
// integration in that cell writes them. The statistics are those of the reflections the lattice allows, and
// tell the centric group from the acentric one; with every record counted they would not.
TEST_F(EstatsData, ACentredLatticeGivenPrimitiveIsJudgedOnTheReflectionsItAllows) {
  struct Case {
    const char* group;
    std::array<double, 6> cell;
    bool centric;
    Lattice allowed;
    const char* words;  // the listing's name of the centring
  };
  const Lattice r_obverse = [](int h, int k, int l) { return (-h + k + l) % 3 == 0; };
  const Lattice c = [](int h, int k, int) { return (h + k) % 2 == 0; };
  const Lattice a = [](int, int k, int l) { return (k + l) % 2 == 0; };
  const Lattice b = [](int h, int, int l) { return (h + l) % 2 == 0; };
  const Lattice i = [](int h, int k, int l) { return (h + k + l) % 2 == 0; };
  const Lattice f = [](int h, int k, int l) { return (h + k) % 2 == 0 && (k + l) % 2 == 0; };
  const std::array<double, 6> trigonal{12.4, 12.4, 13.1, 90, 90, 120}, monoclinic{11.82, 9.24, 10.61, 90, 105.7, 90},
      orthorhombic{10.3, 11.6, 12.9, 90, 90, 90};
  const Case cases[] = {
      {"R 3 2:H", trigonal, false, r_obverse, "rhombohedral (obverse)"},
      {"R -3:H", trigonal, true, r_obverse, "rhombohedral (obverse)"},
      {"C 1 c 1", monoclinic, false, c, "C-centred"},
      {"C 1 2/c 1", monoclinic, true, c, "C-centred"},
      {"A 1 2 1", monoclinic, false, a, "A-centred"},
      {"A 1 2/m 1", monoclinic, true, a, "A-centred"},
      {"B 1 1 2", {11.82, 10.61, 9.24, 90, 90, 105.7}, false, b, "B-centred"},
      {"B 1 1 2/m", {11.82, 10.61, 9.24, 90, 90, 105.7}, true, b, "B-centred"},
      {"I 2 2 2", orthorhombic, false, i, "body-centred (I)"},
      {"I b c a", orthorhombic, true, i, "body-centred (I)"},
      {"F d d 2", {16.2, 18.4, 10.3, 90, 90, 90}, false, f, "face-centred (F)"},
      {"F d d d:2", {16.2, 18.4, 10.3, 90, 90, 90}, true, f, "face-centred (F)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.group);
    project("given", false);
    computed_data::RandomModel m;
    m.group = k.group;
    m.cell = computed_data::UnitCell(k.cell);
    m.atoms = 12;
    m.mean_isigma = 20;
    m.seed = 3;
    computed_data::write_hkl(path("given.hkl"), computed_data::compute(m));
    const xtalmath::UnitCell cell(k.cell);
    write("given.ins", primitive_instructions(cell));
    const double expected = k.centric ? centric_mean : acentric_mean;
    const double independent = independent_mean(path("given.hkl"), cell, k.allowed, take_as_written);
    EXPECT_NEAR(independent, expected, 0.08);
    // The trap the file holds: every record counted, the forbidden ones pull the mean far off.
    const double all = independent_mean(
        path("given.hkl"), cell, [](int, int, int) { return true; }, take_as_written);
    EXPECT_GT(std::abs(all - expected), 0.15) << all;

    std::string message;
    EstatsReading reading;
    reading.find_centring = true;
    const EstatsResult r = statistics("given", reading, message);
    ASSERT_TRUE(r.ok) << message << r.failure;
    EXPECT_NEAR(r.moments[1][6], independent, 0.05);
    EXPECT_EQ(r.verdict, k.centric ? 'c' : 'a') << "P = " << r.probability;
    EXPECT_NE(listing_.find(std::string(" reflections that the ") + k.words + " lattice forbids (mean I/sig(I) "),
              std::string::npos)
        << listing_;
    // Read as before, every record in: the parity groups of the normalisation make up for the zeros of an
    // A, B, C, I or F lattice in part, for those of the R lattice not at all (the R 3 2: 1.27).
    if (k.words == std::string("rhombohedral (obverse)")) {
      const EstatsResult before = statistics("given", EstatsReading{}, message);
      ASSERT_TRUE(before.ok) << message;
      EXPECT_GT(std::abs(before.moments[1][6] - expected), 0.25) << before.moments[1][6];
    }
  }
}

// The job does it on its own, where the model's cell is primitive, and says so in its listing; the verdict
// goes to the space-group assignment.
TEST_F(EstatsData, TheJobFindsTheCentringItselfAndSaysWhatItLeftOut) {
  project("given", false);
  computed_data::RandomModel m;
  m.group = "R 3 2:H";
  m.cell = computed_data::UnitCell(12.4, 12.4, 13.1, 90, 90, 120);
  m.atoms = 12;
  m.seed = 3;
  computed_data::write_hkl(path("given.hkl"), computed_data::compute(m));
  write("given.ins", primitive_instructions(xtalmath::UnitCell(12.4, 12.4, 13.1, 90, 90, 120)));
  JOB_CONTROL.automatic_run = 1;
  int ierr = -1;
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'a');
  for (const Box& box : boxes_) ADD_FAILURE() << box;
}

// The sucrose data written in other axes, with the HKLF card that takes them to the model's: the statistics
// are those of the published file read as it stands. A matrix of halves leaves out the records between the
// model's lattice points, and says so; one that would leave out measured reflections, or a card that cannot be
// read, is refused with the file and line.
TEST_F(EstatsData, TheRecordsAreTheModelsThroughTheHklfCard) {
  project("sucrose");
  const std::string plain = orvex_test::read_file(path("sucrose.hkl"));
  const std::string ins = orvex_test::read_file(path("sucrose.ins"));
  std::string message;
  const EstatsResult published = statistics("sucrose", EstatsReading{}, message);
  ASSERT_TRUE(published.ok) << message;

  // Each record rewritten as the matrix P takes it; the card gives P's inverse.
  const auto rewritten = [&](const std::array<std::array<int, 3>, 3>& p, bool between) {
    std::istringstream in(plain);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 12) {
        out += line + "\n";
        continue;
      }
      const int x[3] = {std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))};
      char index[40];
      std::snprintf(index, sizeof index, "%4d%4d%4d", p[0][0] * x[0] + p[0][1] * x[1] + p[0][2] * x[2],
                    p[1][0] * x[0] + p[1][1] * x[1] + p[1][2] * x[2], p[2][0] * x[0] + p[2][1] * x[1] + p[2][2] * x[2]);
      out += index + line.substr(12) + "\n";
      // A doubled cell's integration writes the places between the model's points too, with I about 0.
      if (between && (x[0] || x[1] || x[2])) {
        std::snprintf(index, sizeof index, "%4d%4d%4d", 2 * x[0] + 1, x[1], x[2]);
        out += std::string(index) + "    0.10    1.00\n";
      }
      if (!x[0] && !x[1] && !x[2]) break;
    }
    return out;
  };
  const auto with_card = [&](const std::string& card) {
    std::string text = ins;
    const std::size_t at = text.find("\nHKLF 4");
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, card);
    write("sucrose.ins", text);
  };
  struct Case {
    const char* what;
    std::array<std::array<int, 3>, 3> p;
    bool between;
    const char* card;
  } cases[] = {
      {"k, h, l (det -1)", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, false, "HKLF 4 1 0 1 0 1 0 0 0 0 1"},
      {"l, h, k (det +1)", {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, false, "HKLF 4 1 0 1 0 0 0 1 1 0 0"},
      {"-h, l, k (det +1)", {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}, false, "HKLF 4 1 -1 0 0 0 0 1 0 1 0"},
      {"2h, k, l, halves", {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, true, "HKLF 4 1 0.5 0 0 0 1 0 0 0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("sucrose.hkl", rewritten(c.p, c.between));
    with_card(c.card);
    const InstructionHklfReading card = hklf_card_of_file(path("sucrose.ins"));
    ASSERT_TRUE(card.ok()) << card.fault;
    EstatsReading reading;
    reading.hklf = card.card;
    const EstatsResult r = statistics("sucrose", reading, message);
    ASSERT_TRUE(r.ok) << message;
    EXPECT_NEAR(r.moments[1][6], published.moments[1][6], 1e-9);
    EXPECT_NEAR(r.probability, published.probability, 1e-9);
    const bool said = listing_.find(
                          "records of sucrose.hkl (mean I/sigma(I) 0.1) fall between the reciprocal "
                          "lattice points of the model") != std::string::npos;
    EXPECT_EQ(said, c.between) << listing_;
    // Read past the card, the same file gives other statistics, or reflections that the model's cell
    // places beyond the wavelength's reach.
    const EstatsResult raw = statistics("sucrose", EstatsReading{}, message);
    if (raw.ok)
      EXPECT_GT(
          std::abs(raw.probability - published.probability) + std::abs(raw.moments[1][6] - published.moments[1][6]),
          1e-3);
    else
      EXPECT_NE(message.find("impossible theta"), std::string::npos) << message;
  }

  // A matrix of halves on the data as they stand takes the measured odd-h reflections between lattice points.
  write("sucrose.hkl", plain);
  with_card("HKLF 4 1 0.5 0 0 0 1 0 0 0 1");
  EstatsReading reading;
  reading.hklf = hklf_card_of_file(path("sucrose.ins")).card;
  statistics("sucrose", reading, message);
  EXPECT_NE(message.find("The index matrix of the HKLF card of sucrose.ins (line "), std::string::npos) << message;
  EXPECT_NE(message.find("the matrix does not fit these data"), std::string::npos) << message;

  // A card that cannot serve stops the job, with the file and line, and leaves no verdict.
  for (const char* bad : {"HKLF 4 1 1 0 0", "HKLF 4 1 1 0 0 0 1 0 0 0 0", "HKLF 4 1 1 0 0 0 x 0 0 0 1"}) {
    SCOPED_TRACE(bad);
    with_card(bad);
    boxes_.clear();
    CRYSTAL_INFO.centricity = 'a';
    JOB_CONTROL.automatic_run = 1;
    int ierr = -1;
    ESTATS(1, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(CRYSTAL_INFO.centricity, 'u');
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("sucrose.ins, line "), std::string::npos) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find(std::string("\"") + bad + "\""), std::string::npos) << boxes_[0].text;
  }
}

// The scale s of the HKLF card multiplies every I and sigma alike, so no statistic may change with it: the
// floors of the reading (sigma at least 0.01) and the rounding of the merged records are those of the file as
// written, not of s times it (at s = 0.0001 every sigma fell under them, and sucrose read as centrosymmetric).
// Intensities (HKLF 4) and the same data as amplitudes (HKLF 3), each at s from 0.0001 to 1000: mean |E^2 - 1|
// as at s = 1, on the side of Wilson's means that the published group's centricity (gemmi) gives.
TEST_F(EstatsData, TheCardsScaleLeavesTheStatisticsAsTheyAre) {
  const std::pair<const char*, const char*> structures[] = {{"sucrose", "P 1 21 1"}, {"p21c", "P 1 21/c 1"}};
  for (const auto& [name, group] : structures) {
    project(name);
    const std::string ins = orvex_test::read_file(path(std::string(name) + ".ins"));
    const std::string intensities = orvex_test::read_file(path(std::string(name) + ".hkl"));
    const bool centric = gemmi::find_spacegroup_by_name(group)->is_centrosymmetric();
    for (const int code : {4, 3}) {
      write(std::string(name) + ".hkl", code == 4 ? intensities : orvex_test::as_amplitudes(intensities));
      double at_one = 0;
      for (const char* scale : {"1", "0.0001", "0.01", "0.1", "10", "1000"}) {
        const std::string card = "HKLF " + std::to_string(code) + " " + scale;
        SCOPED_TRACE(std::string(name) + ": " + card);
        write(std::string(name) + ".ins", orvex_test::with_hklf_card(ins, card));
        const InstructionHklfReading read = hklf_card_of_file(path(std::string(name) + ".ins"));
        ASSERT_TRUE(read.ok()) << read.fault;
        EstatsReading reading;
        reading.hklf = read.card;
        std::string message;
        const EstatsResult r = statistics(name, reading, message);
        ASSERT_TRUE(r.ok) << message;
        const double mean = r.moments[1][6];
        if (std::string_view(scale) == "1") at_one = mean;
        EXPECT_DOUBLE_EQ(mean, at_one);
        EXPECT_EQ(std::abs(mean - centric_mean) < std::abs(mean - acentric_mean), centric) << mean;
      }
    }
  }
}

// Reflections that the wavelength of the CELL card cannot reach (d below half of it) are no measurements at that
// wavelength: they are passed over and counted, as the solution passes them over (Cr K-alpha on the Mo data of
// sucrose). Where the reflections it reaches end short of 1.2 A, no structure comes from them: the statistics
// stop with the first such reflection, its line, the CELL card and the counts (2.5 and 9.9 A). The counts are
// worked out here from the cell and the file.
TEST_F(EstatsData, AWavelengthTooLongForTheDataIsSaidSo) {
  project("sucrose");
  const std::string ins = orvex_test::read_file(path("sucrose.ins"));
  const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  std::vector<double> spacings;
  {
    std::ifstream in(path("sucrose.hkl"));
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 12) continue;
      const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
      if (!h && !k && !l) break;
      spacings.push_back(cell.d(h, k, l));
    }
  }
  const double d_min = *std::min_element(spacings.begin(), spacings.end());
  const auto beyond = [&](double wavelength) {
    return std::count_if(spacings.begin(), spacings.end(), [&](double d) { return wavelength > 2 * d; });
  };
  struct Case {
    double wavelength;
    bool refused;
  } cases[] = {{2 * d_min * 0.999, false}, {2 * d_min * 1.001, false}, {2.2909, false}, {2.5, true}, {9.9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wavelength);
    std::string text = ins;
    char card[80];
    std::snprintf(card, sizeof card, "CELL %.5f", c.wavelength);
    text.replace(text.find("CELL  0.71073"), 13, card);
    write("sucrose.ins", text);
    std::string message;
    EstatsReading reading;
    reading.cell_card = "sucrose.ins, line 9";
    const EstatsResult r = statistics("sucrose", reading, message);
    const long n = beyond(std::stod(card + 5));
    if (c.refused) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(message.find("Check wavelength !! -  impossible theta for d"), std::string::npos) << message;
      char end[400];
      std::snprintf(end, sizeof end,
                    "of the CELL card, sucrose.ins, line 9): the wavelength is too long for these data: %ld of their "
                    "%zu reflections lie beyond its reach, and the others end at d = %.3f A, short of the 1.2 A a "
                    "structure's atoms need",
                    n, spacings.size(), c.wavelength / 2);
      EXPECT_NE(message.find(end), std::string::npos) << message;
      continue;
    }
    ASSERT_TRUE(r.ok) << message;
    const std::string said = " reflections of sucrose.hkl lie beyond the reach of the wavelength ";
    if (n == 0) {
      EXPECT_EQ(listing_.find(said), std::string::npos) << listing_;
    } else {
      EXPECT_NE(
          listing_.find(" " + std::to_string(n) + said + std::string(card + 5) + " A of sucrose.ins, line 9 (d below "),
          std::string::npos)
          << listing_;
    }
  }
}

}  // namespace
}  // namespace orvex
