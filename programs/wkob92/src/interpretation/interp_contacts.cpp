// Contacts of an interpretation: every short distance between peaks under the space-group symmetry, the
// peaks too close to a stronger one, the contacts that are acceptable bonds for the two species groups,
// and the angles between the bonds at every peak.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "fields.hpp"
#include "interp_state.hpp"

namespace wkob92::interp {

// Peaks are compared through their symmetry images, and the distances found are sorted into
// clashes and bonds by the limits of the two peaks' groups. The contact lists come first, because
// the clash, bond, angle and printing steps all read them. A bond holds only an index into its
// peak's contact list, so rebuilding or reordering the contacts invalidates the accepted bonds.
// Clashes and bonds are gathered one group at a time, and the angles follow once the bonds of the
// groups are in place. Peak numbers start at 1, with element 0 unused.
void State::neighbour_lists() {
  const double saved = dmax2;
  // The search reaches at least 2.4, the root of 5.76: a dmax2 of 4.0 is raised for this search
  // only and put back at the end.
  dmax2 = std::max(dmax2, 5.76);
  contacts.assign(static_cast<std::size_t>(n + 1), {});
  std::vector<Image> images;
  images.reserve(max_contacts_per_pair);
  // Each peak is the partner of every peak: its images are made once.
  std::vector<std::vector<SiteImage>> sites(static_cast<std::size_t>(n + 1));
  for (int j = 1; j <= n; ++j)
    distinct_images(peaks[static_cast<std::size_t>(j)].x, sites[static_cast<std::size_t>(j)]);
  for (int i = 1; i <= n; ++i) {
    auto& list = contacts[static_cast<std::size_t>(i)];
    for (int j = 1; j <= n; ++j) {
      IDST(peaks[static_cast<std::size_t>(i)].x, i == j, sites[static_cast<std::size_t>(j)], j, images);
      for (const Image& im : images) {
        Contact c{im.code, j, std::sqrt(im.d2), im.dv};
        // Keeps every component away from zero while preserving its sign; an exact zero becomes
        // 1e-10. The distance was taken before this and does not change.
        for (double& v : c.dv)
          if (std::abs(v) < 1e-10) v = v < 0 ? -1e-10 : 1e-10;
        list.push_back(c);
      }
    }
  }
  dmax2 = saved;
}

// In modes up to 2 the peak must also lie inside the group's own peak range; in higher modes
// membership alone decides.
bool State::examined(int peak, int g) const {
  if (group_of(peak) != g) return false;
  if (mode <= 2) {
    const Group& gr = groups[static_cast<std::size_t>(g - 1)];
    return peak >= gr.first_peak && peak <= gr.last_peak;
  }
  return true;
}

// The contacts of one partner stand together in the list, so comparing with the last entry is
// enough to store a partner with several close images once. A distance equal to the lower limit is
// not too close, and ANDIS accepts it.
void State::ANINC(int g) {
  for (int i = 1; i <= n; ++i) {
    if (!examined(i, g)) continue;
    auto& list = too_close[static_cast<std::size_t>(i)];
    for (const Contact& c : contacts[static_cast<std::size_t>(i)])
      if (c.distance < lower_of(i, c.partner) && (list.empty() || list.back() != c.partner)) list.push_back(c.partner);
  }
}

void State::ANDIS(int g) {
  const int type = groups[static_cast<std::size_t>(g - 1)].type;
  for (int i = 1; i <= n; ++i) {
    if (!examined(i, g)) continue;
    // A peak neglected through an earlier one gets no bonds, and its cleared flag keeps it out of
    // the accepted table and out of fragment growing.
    if (is_neglected[static_cast<std::size_t>(i)]) {
      has_accepted[static_cast<std::size_t>(i)] = 0;
      continue;
    }
    has_accepted[static_cast<std::size_t>(i)] = 1;
    auto& list = accepted[static_cast<std::size_t>(i)];
    const auto& cs = contacts[static_cast<std::size_t>(i)];
    for (std::size_t e = 0; e < cs.size(); ++e) {
      const int j = cs[e].partner;
      if (is_neglected[static_cast<std::size_t>(j)]) continue;
      const double d = cs[e].distance;
      if (d >= lower_of(i, j) && d <= upper_of(i, j)) {
        list.push_back(Bond{static_cast<int>(e), cs[e].code, {}});
      } else if (d < lower_of(i, j) && i <= j && (type == 0 || type == 1)) {
        is_neglected[static_cast<std::size_t>(j)] = 1;
        neglected.push_back(j);
        // Peaks before i may already hold bonds to j, accepted before it was neglected, so these
        // are taken out.
        for (int q = 1; q < i; ++q) {
          auto& other = accepted[static_cast<std::size_t>(q)];
          if (other.size() > 100) {
            listing << " stop 1313\n";
            throw InterpretationStop("1313");
          }
          std::erase_if(other, [&](const Bond& b) {
            return contacts[static_cast<std::size_t>(q)][static_cast<std::size_t>(b.contact)].partner == j;
          });
        }
      }
    }
    if (!list.empty()) ++bonded_peaks;
  }
}

void State::CALANG() {
  static constexpr double degrees = 57.29578;
  for (int i = 1; i <= n; ++i) {
    auto& list = accepted[static_cast<std::size_t>(i)];
    if (list.size() < 2) continue;
    const auto& cs = contacts[static_cast<std::size_t>(i)];
    for (Bond& a : list) {
      a.angles.clear();
      const Contact& ca = cs[static_cast<std::size_t>(a.contact)];
      for (const Bond& b : list) {
        // Equal codes mean the bond itself; two images of one partner have different codes and do
        // form an angle.
        if (b.code == a.code) continue;
        const Contact& cb = cs[static_cast<std::size_t>(b.contact)];
        double product = ca.distance * cb.distance;
        if (product < 1e-35) product = 1e-5;
        double cosine = dot(ca.dv, cb.dv) / product;
        // Rounding can carry the cosine just past 1, where acos gives no number; 1.0000001 becomes
        // 1.0 and the angle 0.
        if (cosine > 1.0 && cosine < 1.1) cosine = 1.0;
        if (cosine >= -1.1 && cosine < -1.0) cosine = -1.0;
        cosine = std::clamp(cosine, -1.0, 1.0);
        a.angles.push_back({b.code, static_cast<int>(std::lround(std::acos(cosine) * degrees))});
      }
    }
  }
  // The angles are stored whatever the print level, since fragment growing reads them.
  if (print <= 1) return;
  listing << "\n  bond angles in this interpretation\n\n";
  int on_line = 0;
  for (int i = 1; i <= n; ++i) {
    const auto& list = accepted[static_cast<std::size_t>(i)];
    const auto& cs = contacts[static_cast<std::size_t>(i)];
    for (const Bond& a : list)
      for (const auto& [code_b, angle] : a.angles) {
        const DecodedCode da = decode(a.code), db = decode(code_b);
        // Each angle is held by both of its bonds; the one with the lower partner number prints
        // it.
        if (da.peak > db.peak) continue;
        (void)cs;
        listing << "(" << iw(da.peak, 3) << "(" << iw(da.op * da.sign, 3) << ") - " << iw(i, 3) << " - "
                << iw(db.peak, 3) << "(" << iw(db.op * db.sign, 3) << "))" << fw(angle, 6, 1) << "     ";
        if (++on_line == 2) {
          listing << '\n';
          on_line = 0;
        }
      }
  }
  if (on_line) listing << '\n';
}

void State::STTAB(bool accepted_lists) {
  for (int i = 1; i <= n; ++i) {
    std::vector<std::pair<int, double>> cells;  // code, distance
    const auto& cs = contacts[static_cast<std::size_t>(i)];
    if (accepted_lists) {
      // A flagged peak without bonds still prints its number; an unflagged one has no row.
      if (!has_accepted[static_cast<std::size_t>(i)]) continue;
      for (const Bond& b : accepted[static_cast<std::size_t>(i)])
        cells.push_back({b.code, cs[static_cast<std::size_t>(b.contact)].distance});
    } else {
      for (const Contact& c : cs) cells.push_back({c.code, c.distance});
    }
    listing << iw(i, 3) << ")";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0 && c % 5 == 0) listing << "\n    ";
      const DecodedCode d = decode(cells[c].first);
      listing << iw(d.peak, 5) << "(" << iw(d.op * d.sign, 2) << ")" << fw(cells[c].second, 6, 2);
    }
    listing << '\n';
  }
}

}  // namespace wkob92::interp
