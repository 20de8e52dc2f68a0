// Peak-list optimisation: with the published sucrose atoms and a few false peaks as the trial
// model and E values computed from the published atoms, the false peaks go, the real ones stay,
// and the new coefficients carry the published phases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "map_fixture.hpp"

namespace orvex::map_test {
namespace {

constexpr double PI2 = 6.283185307179586;

struct Reflection {
  int h, k, l;
  double e, phase;  // phase in radians, from the published atoms
};

// Normalised structure factors of the atoms (point atoms scaled by exp(-2.5 s^2)), one per class.
std::vector<Reflection> e_values(const Cell& cell, const std::vector<SymOp>& ops, const std::vector<Atom>& atoms,
                                 double dmin) {
  std::vector<Reflection> out;
  for (int l = -14; l <= 14; ++l)
    for (int k = -14; k <= 14; ++k)
      for (int h = -14; h <= 14; ++h) {
        const double q = cell.inv_d2(h, k, l);
        if ((h == 0 && k == 0 && l == 0) || q > 1 / (dmin * dmin)) continue;
        const double p = h + 200.0 * k + 40000.0 * l;
        bool rep = true;
        int eps = 0;
        for (const SymOp& o : ops) {
          const xtalmath::Miller hp = o.apply_to_hkl({h, k, l});
          const double pp = hp[0] + 200.0 * hp[1] + 40000.0 * hp[2];
          if (pp > p + 0.5 || -pp > p + 0.5) rep = false;
          if (std::fabs(pp - p) < 0.5) ++eps;
        }
        if (!rep) continue;
        double A = 0, B = 0, sum = 0;
        for (const Atom& a : atoms) {
          const double f = a.z * std::exp(-2.5 * q / 4);
          sum += f * f * static_cast<double>(ops.size());
          for (const SymOp& o : ops) {
            const xtalmath::Vec3 y = o.apply({a.x[0], a.x[1], a.x[2]});
            const double ph = PI2 * (h * y[0] + k * y[1] + l * y[2]);
            A += f * std::cos(ph);
            B += f * std::sin(ph);
          }
        }
        out.push_back({h, k, l, std::sqrt((A * A + B * B) / (sum * eps)), std::atan2(B, A)});
      }
  return out;
}

void write_e_file(ScratchFile& unit, const std::vector<Reflection>& refl) {
  std::vector<float> rec;
  for (const Reflection& r : refl) {
    rec.insert(rec.end(),
               {static_cast<float>(r.h + 200.0 * r.k + 40000.0 * r.l), static_cast<float>(std::min(r.e, 9.9)), 1.0f});
    if (rec.size() >= 4095) {
      rec.resize(4096);
      unit.write(rec);
      rec.clear();
    }
  }
  rec.insert(rec.end(), {0.0f, 0.0f, 0.0f});
  rec.resize(4096);
  unit.write(rec);
  unit.rewind();
}

class PeakOptimisation : public MapRun {
 protected:
  // The peaks after the (empty) atom part: published atoms, then false peaks, heights falling.
  void put_model(const std::vector<Atom>& real, const std::vector<Atom>& fake) {
    int at = st->ctl.list_pointer(6) + 8;
    int rank = 0;
    for (const auto* list : {&real, &fake})
      for (const Atom& a : *list) {
        ++rank;
        SXPN_S97(st->D(at), rank);
        st->D(at + 1) = a.z == 8 ? 3000.1f : 1000.1f;  // SFAC C H O
        for (int i = 0; i < 3; ++i) st->D(at + 2 + i) = static_cast<float>(a.x[i]);
        st->D(at + 5) = 1.0f;
        st->D(at + 6) = static_cast<float>(200 - rank);
        st->D(at + 7) = 0.5f;
        at += 8;
      }
    st->ctl.method_switch() = at - 8;
  }
};

TEST_F(PeakOptimisation, FalsePeaksGoAndThePublishedPhasesComeBack) {
  phase1("sucrose");
  const Cell cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const std::vector<Atom> atoms = published_atoms(testdata("sucrose", ".res"));
  // Three false peaks in the space between the molecules, at least 2 A from every atom.
  std::vector<Atom> fake = {{"Q1", 6, {0.9, 0.55, 0.5}}, {"Q2", 6, {0.0, 0.3, 0.25}}, {"Q3", 6, {0.1, 0.05, 0.0}}};
  for (const Atom& f : fake) ASSERT_GT(nearest(cell, P21_OPS, atoms, f.x), 2.0);
  const std::vector<Reflection> refl = e_values(cell, P21_OPS, atoms, 0.9);
  write_e_file(st->scratch_b, refl);
  put_model(atoms, fake);
  st->fmap.fmap_code = 7.0f;
  st->fmap.plan_npeaks = static_cast<float>(atoms.size());
  optimise_peak_list(*st);
  const auto lst = finish_listing();

  EXPECT_EQ(st->fmap.fmap_code, 6.0f);
  int at = st->ctl.list_pointer(6) + 8;
  for (std::size_t i = 0; i < atoms.size(); ++i, at += 8) EXPECT_EQ(st->D(at + 5), 1.0f) << atoms[i].label;
  for (std::size_t i = 0; i < fake.size(); ++i, at += 8) EXPECT_EQ(st->D(at + 5), 0.0f) << fake[i].label;
  // Word 7 of every record is the atomic number of its type.
  EXPECT_EQ(st->D(st->ctl.list_pointer(6) + 8 + 6), static_cast<float>(atoms[0].z));

  // The listing's RE line: a nearly right model.
  std::string re_line;
  for (const auto& l : lst)
    if (l.rfind(" RE =", 0) == 0) re_line = l;
  ASSERT_FALSE(re_line.empty());
  EXPECT_LT(std::stod(re_line.substr(5, 6)), 0.25);
  EXPECT_EQ(re_line.substr(11, 8), " for  23");
  EXPECT_TRUE(contains_line(lst, " Peak list optimization"));

  // Coefficients: the phase of every strong reflection is its published phase.
  std::map<long, double> phase;
  for (const Reflection& r : refl) phase[std::lround(r.h + 200.0 * r.k + 40000.0 * r.l)] = r.phase;
  std::vector<float> buf(4096);
  double err = 0;
  int n = 0;
  bool end = false;
  while (!end && st->scratch_d.read(buf))
    for (int i = 0; i + 3 <= 4096; i += 3) {
      if (std::fabs(buf[i]) < 0.5) {
        end = true;
        break;
      }
      const auto it = phase.find(std::lround(buf[i]));
      ASSERT_NE(it, phase.end());
      const Reflection* r = nullptr;
      for (const Reflection& x : refl)
        if (std::lround(x.h + 200.0 * x.k + 40000.0 * x.l) == it->first) r = &x;
      if (r->e < 1.5) continue;
      double d = std::atan2(buf[i + 2], buf[i + 1]) - it->second;
      d = std::remainder(d, PI2);
      err += std::fabs(d);
      ++n;
    }
  ASSERT_GT(n, 100);
  EXPECT_LT(err / n * 180 / 3.14159265, 10.0);
}

// The shared passes (reflections split over threads, terms added in reflection order; peaks tried side by
// side, a false one among true ones so that a removal falls inside a group tried together) give the
// one-thread run bit for bit: the peak records, the listing and the new coefficients.
TEST_F(PeakOptimisation, SharedPassesGiveTheOneThreadRun) {
  phase1("sucrose");
  const Cell cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const std::vector<Atom> atoms = published_atoms(testdata("sucrose", ".res"));
  write_e_file(st->scratch_b, e_values(cell, P21_OPS, atoms, 0.9));
  // The peaks are tried from the last: Q2 third, Q1 tenth, Q3 first.
  std::vector<Atom> peaks = atoms;
  peaks.insert(peaks.end() - 9, {"Q1", 6, {0.9, 0.55, 0.5}});
  peaks.insert(peaks.end() - 2, {"Q2", 6, {0.0, 0.3, 0.25}});
  peaks.push_back({"Q3", 6, {0.1, 0.05, 0.0}});
  put_model(peaks, {});
  st->fmap.fmap_code = 7.0f;
  st->fmap.plan_npeaks = static_cast<float>(atoms.size());
  const std::unique_ptr<SolverState> one = st->trial_copy(1);
  optimise_peak_list(*one);
  // The one-thread run takes the false peaks out and keeps the published atoms.
  for (std::size_t i = 0; i < peaks.size(); ++i)
    EXPECT_EQ(one->D(st->ctl.list_pointer(6) + 8 + 8 * static_cast<int>(i) + 5), peaks[i].label[0] == 'Q' ? 0.0f : 1.0f)
        << peaks[i].label;
  for (const unsigned threads : {3u, 8u}) {
    const std::unique_ptr<SolverState> shared = st->trial_copy(threads);
    optimise_peak_list(*shared, 16);
    const auto a = one->data.all(), b = shared->data.all();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size_bytes()), 0) << threads << " threads";
    EXPECT_EQ(shared->fmap.fmap_code, one->fmap.fmap_code);
    EXPECT_EQ(shared->held->listing, one->held->listing);
    ASSERT_EQ(shared->scratch_d.record_count(), one->scratch_d.record_count());
    std::vector<float> ra(4096), rb(4096);
    for (std::size_t r = 0; r < one->scratch_d.record_count(); ++r) {
      std::size_t ia = r, ib = r;
      ASSERT_TRUE(one->scratch_d.read_at(ia, ra));
      ASSERT_TRUE(shared->scratch_d.read_at(ib, rb));
      EXPECT_EQ(std::memcmp(ra.data(), rb.data(), ra.size() * sizeof(float)), 0) << "record " << r;
    }
  }
  EXPECT_TRUE(contains_line(one->held->listing, " Peak list optimization"));
}

// Fewer than two peaks: nothing may be removed, even a peak that only spoils the model.
TEST_F(PeakOptimisation, OnePeakIsNeverRemoved) {
  phase1("sucrose");
  const Cell cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const std::vector<Atom> atoms = published_atoms(testdata("sucrose", ".res"));
  write_e_file(st->scratch_b, e_values(cell, P21_OPS, atoms, 1.0));
  put_model({}, {{"Q1", 6, {0.9, 0.55, 0.5}}});
  st->fmap.fmap_code = 8.0f;
  st->fmap.plan_npeaks = 20.0f;
  optimise_peak_list(*st);
  EXPECT_EQ(st->D(st->ctl.list_pointer(6) + 8 + 5), 1.0f);
  EXPECT_EQ(st->fmap.fmap_code, 7.0f);
}

}  // namespace
}  // namespace orvex::map_test
