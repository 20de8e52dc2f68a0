// Fragment storage and coordinate moves: the connection records of every fragment, the moves that lay
// each fragment out around one set of symmetry images (rings first, then outward from what is placed),
// bring the fragments next to each other and put the peaks outside them beside the nearest placed peak;
// then the listing of the fragments, the small ones and the isolated peaks.
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "fields.hpp"
#include "cluster_print_state.hpp"
#include "interp_state.hpp"
#include "wkob92/cluster_print.hpp"

namespace wkob92::interp {

namespace {
// STORCL turns the accepted bonds into connection records, CHGXYZ lays the peaks out in table_b by
// following them, and STCLU prints them, so STORCL has to run first, once status codes and counts
// are set. The last two digits of a status code name a fragment: STORCL takes 300 + k as a peak of
// fragment k, while a code of zero or below marks a peak outside, which CHGXYZ rewrites to name
// the fragment it was put beside. JUPXYZ does the single-peak search both for CHGXYZ and for the
// ring walk.
int fragment_of(int code) { return std::abs(code) % 100; }
}  // namespace

void State::STORCL() {
  const int L = last_type1_peak;
  fragments.assign(static_cast<std::size_t>(nf), Fragment{});
  for (int k = 1; k <= nf; ++k) {
    Fragment& fr = fragments[static_cast<std::size_t>(k - 1)];
    // Sized even for an empty fragment, so that record() can be asked about any peak from 1 to n
    // and answers nullptr.
    fr.index.assign(static_cast<std::size_t>(n + 1), 0);
    const int count = counts[static_cast<std::size_t>(k)];
    if (count == 0) continue;
    int made = 0;
    for (int i = 1; i <= n && made < count; ++i) {
      if (!has_accepted[static_cast<std::size_t>(i)] && !(i <= L || nsp <= heavy)) continue;
      if (code(i) != 300 + k) continue;
      ConnectionRecord rec{i, {}};
      // A one-peak fragment gets a record without entries, from which STCLU reads the number of
      // the isolated peak. In a larger fragment a peak without accepted bonds gets no record and
      // is not counted in made.
      if (count > 1) {
        const auto& list = accepted[static_cast<std::size_t>(i)];
        if (list.empty()) continue;
        for (const Bond& b : list) {
          const int j = contacts[static_cast<std::size_t>(i)][static_cast<std::size_t>(b.contact)].partner;
          if (code(j) != 300 + k || rec.entries.size() >= 19) continue;
          // Three bonds to images of peak 12 are stored as 120, 121 and 122: dividing by 10 gives
          // the partner, and a last digit of 0 marks its first entry. The cap at 9 keeps the digit
          // from running into the peak number.
          const int r = static_cast<int>(
              std::count_if(rec.entries.begin(), rec.entries.end(), [&](int e) { return e / 10 == j; }));
          rec.entries.push_back(10 * j + std::min(r, 9));
        }
      }
      fr.records.push_back(std::move(rec));
      fr.index[static_cast<std::size_t>(i)] = static_cast<int>(fr.records.size());
      ++made;
    }
  }
}

// Finds the image of peak j nearest to peak i, both taken at their table_b positions. The result
// tells whether j has to move, not whether an image exists: false comes with distance -1 when
// there is none, and with a true distance and position when j already lies there.
bool State::JUPXYZ(int i, int j, Vec3& position, double& distance) const {
  std::vector<Image> images;
  IDST(table_b[static_cast<std::size_t>(i)].x, i == j, table_b[static_cast<std::size_t>(j)].x, j, images);
  if (images.empty()) {
    distance = -1.0;
    return false;
  }
  std::size_t best = 0;
  for (std::size_t q = 1; q < images.size(); ++q)
    if (images[q].d2 <= images[best].d2) best = q;
  position = images[best].position;
  distance = std::sqrt(images[best].d2);
  for (int a = 0; a < 3; ++a)
    if (std::abs(position[a] - table_b[static_cast<std::size_t>(j)].x[a]) > 0.001) return true;
  return false;
}

// The stages depend on their order: laying out a fragment gives its centroid, the centroids decide
// how whole fragments are shifted, and the outside peaks are measured from the shifted positions.
void State::CHGXYZ(Interpretation& result) {
  const double saved = dmax2;
  // IDST and JUPXYZ run with this value in the shared member until the caller's value is put back
  // at the end.
  dmax2 = 10000.0;
  flag.assign(static_cast<std::size_t>(n + 1), 0);
  centroid.assign(static_cast<std::size_t>(nf + 1), Vec3{});
  result.ring_peaks.assign(static_cast<std::size_t>(nf), {});
  result.fusion_peaks.assign(static_cast<std::size_t>(nf), {});
  auto in_fragment = [&](int q, int k) { return code(q) > 0 && code(q) % 100 == k; };
  for (int k = 1; k <= nf; ++k) {
    const Fragment& fr = fragments[static_cast<std::size_t>(k - 1)];
    // 0 is outside fragment k, 1 is waiting and 2 is placed. The flags are rewritten for each
    // fragment, so after the loop only peaks of the last one still hold 2.
    for (int i = 1; i <= n; ++i) flag[static_cast<std::size_t>(i)] = in_fragment(i, k) ? 1 : 0;
    Vec3 sum{};
    bool started = false;
    auto add = [&](const Vec3& x) {
      for (int a = 0; a < 3; ++a) sum[a] += x[a];
    };
    Rings rings = CHANEL(k, false);
    result.ring_peaks[static_cast<std::size_t>(k - 1)] = rings.ring;
    result.fusion_peaks[static_cast<std::size_t>(k - 1)] = rings.fusion;
    result.ring_systems.insert(result.ring_systems.end(), rings.systems.begin(), rings.systems.end());
    if (!rings.ring.empty()) {
      // Rings come before the growth, which starts from the peaks marked 2 here. Ring peaks that
      // SORDA did not place keep flag 1 and are reached like any other.
      SORDA(k, rings, result);
      for (int i = 1; i <= n; ++i)
        if (rings.d[static_cast<std::size_t>(i)] == 2) {
          flag[static_cast<std::size_t>(i)] = 2;
          add(table_b[static_cast<std::size_t>(i)].x);
        }
      started = true;
    }
    // Sweeps repeat until one places nothing. Without rings the lowest-numbered peak stays where
    // it is as the seed. With bonds 2-5 and 5-3, peak 2 places 5 and the same sweep goes on to 5,
    // which places 3; a peak placed behind the sweep has to wait for the next one to pass its
    // neighbours on.
    for (bool placed = true; placed;) {
      placed = false;
      if (!started) {
        for (int i = 1; i <= n; ++i)
          if (flag[static_cast<std::size_t>(i)] == 1) {
            flag[static_cast<std::size_t>(i)] = 2;
            add(table_b[static_cast<std::size_t>(i)].x);
            placed = true;
            break;
          }
        started = true;
      }
      for (int i = 1; i <= n; ++i) {
        const ConnectionRecord* rec = flag[static_cast<std::size_t>(i)] == 2 ? fr.record(i) : nullptr;
        if (!rec) continue;
        for (int entry : rec->entries) {
          const int j = entry / 10;
          // Following the first entry for a partner is enough, since JUPXYZ searches the images of
          // j itself. The flag test lets each peak enter the sum once, as the centroid requires.
          if (entry % 10 != 0 || flag[static_cast<std::size_t>(j)] != 1) continue;
          Vec3 position{};
          double distance = 0.0;
          if (JUPXYZ(i, j, position, distance)) table_b[static_cast<std::size_t>(j)].x = position;
          add(table_b[static_cast<std::size_t>(j)].x);
          flag[static_cast<std::size_t>(j)] = 2;
          placed = true;
        }
      }
    }
    const double count = std::max(counts[static_cast<std::size_t>(k)], 1);
    for (int a = 0; a < 3; ++a) centroid[static_cast<std::size_t>(k)][a] = sum[a] / count;
  }

  // Each fragment next to the ones before it, moved as a whole.
  std::vector<Image> images;
  for (int k = 2; k <= nf; ++k) {
    std::optional<Image> best;
    for (int m = 1; m < k; ++m) {
      // The centroid is passed under the number n + k, which no real peak has.
      IDST(centroid[static_cast<std::size_t>(m)], false, centroid[static_cast<std::size_t>(k)], n + k, images);
      if (images.empty()) {
        listing << " ntot=0\n";
        throw InterpretationStop("ntot=0");
      }
      for (const Image& im : images)
        if (!best || im.d2 <= best->d2) best = im;
    }
    const DecodedCode d = decode(best->code);
    Vec3 sum{};
    for (int q = 1; q <= n; ++q) {
      if (!in_fragment(q, k)) continue;
      // One operation and shift for the whole fragment keeps its inner distances; picking an image
      // for each peak could tear it apart.
      Vec3 y = apply(d.op, d.sign, d.translation, table_b[static_cast<std::size_t>(q)].x);
      for (int a = 0; a < 3; ++a) {
        y[a] += best->shift[static_cast<std::size_t>(a)];
        sum[a] += y[a];
      }
      table_b[static_cast<std::size_t>(q)].x = y;
    }
    const double count = std::max(counts[static_cast<std::size_t>(k)], 1);
    // Later fragments are measured against this moved centroid, not the one from the layout.
    for (int a = 0; a < 3; ++a) centroid[static_cast<std::size_t>(k)][a] = sum[a] / count;
  }

  // Peaks outside the fragments: beside the nearest placed peak of the fragment laid out last, else beside
  // the nearest fragment.
  for (int i = 1; i <= n; ++i) {
    const int c = code(i);
    if (c > 0) continue;
    const Contact* nearest = nullptr;
    // The choice rests on the distances in the contact list; the image to use is then searched
    // afresh from where the partner now lies.
    for (const Contact& ct : contacts[static_cast<std::size_t>(i)])
      if (flag[static_cast<std::size_t>(ct.partner)] == 2 && ct.partner != i &&
          (!nearest || ct.distance < nearest->distance))
        nearest = &ct;
    const int rank = std::abs(c) / 100;
    std::optional<Image> best;
    int frag = 0;
    if (nearest) {
      const int j = nearest->partner;
      frag = fragment_of(code(j));
      IDST(table_b[static_cast<std::size_t>(j)].x, false, table_b[static_cast<std::size_t>(i)].x, i, images);
      for (const Image& im : images)
        if (!best || im.d2 <= best->d2) best = im;
    }
    // Reached without a usable contact. The nearest centroid then also decides the fragment
    // number, replacing one taken from a contact that gave no image.
    if (!best) {
      for (int m = 1; m <= nf; ++m) {
        IDST(centroid[static_cast<std::size_t>(m)], false, table_b[static_cast<std::size_t>(i)].x, i, images);
        for (const Image& im : images)
          if (!best || im.d2 <= best->d2) {
            best = im;
            frag = m;
          }
      }
      if (!best) {
        listing << " ntot=0\n";
        throw InterpretationStop("ntot=0");
      }
    }
    // The hundreds are kept and the fragment goes into the last two digits: -200 placed beside
    // fragment 3 becomes -203. The code stays negative, so the peak does not count as a member.
    code(i) = -(100 * rank + frag);
    table_b[static_cast<std::size_t>(i)].x = best->position;
  }
  dmax2 = saved;
}

namespace {

std::string a5_int(int v, char mark) { return iw(v, 4) + mark; }

// One table of columns: the peak row, the connection rows and a last row (rings or fragment numbers).
struct Column {
  int peak = 0;
  std::vector<std::string> cells;
  std::string last;
};

// Prints blocks of 13 columns, each cell five characters wide after a ten-character row head;
// last_head must be nine characters, as a blank goes before it. Missing cells are filled with
// blanks to keep the columns in line.
void print_columns(std::ostream& out, const std::vector<Column>& cols, const std::string& last_head, bool always_last) {
  for (std::size_t b0 = 0; b0 < cols.size(); b0 += 13) {
    const std::size_t b1 = std::min(cols.size(), b0 + 13);
    out << "\n\n      peak";
    std::size_t rows = 0;
    bool any_last = always_last;
    for (std::size_t c = b0; c < b1; ++c) {
      out << iw(cols[c].peak, 4) << ' ';
      rows = std::max(rows, cols[c].cells.size());
      // The comparison relies on column_of filling an unused last cell with exactly five blanks.
      any_last = any_last || cols[c].last != "     ";
    }
    out << '\n';
    // At most nine connection rows are printed, although a record can hold 19 entries.
    for (std::size_t r = 0; r < std::min<std::size_t>(rows, 9); ++r) {
      out << (r == 0 ? " linked to" : "          ");
      for (std::size_t c = b0; c < b1; ++c) out << (r < cols[c].cells.size() ? cols[c].cells[r] : "     ");
      out << '\n';
    }
    if (any_last) {
      out << ' ' << last_head;
      for (std::size_t c = b0; c < b1; ++c) out << cols[c].last;
      out << '\n';
    }
  }
}

Column column_of(const ConnectionRecord& rec) {
  Column col;
  col.peak = rec.peak;
  // The apostrophe marks a further image of a partner already listed: 120 prints as 12 and 121 as
  // 12'.
  for (int e : rec.entries) col.cells.push_back(a5_int(e / 10, e % 10 > 0 ? '\'' : ' '));
  col.last = "     ";
  return col;
}

}  // namespace

void State::STCLU(Interpretation& result) {
  (void)result;
  if (print > 0) listing << " \n";
  std::vector<int> isolated, small;
  const std::string rule = " " + std::string(76, '-') + "\n";
  for (int k = 1; k <= nf; ++k) {
    const int c = counts[static_cast<std::size_t>(k)];
    const Fragment& fr = fragments[static_cast<std::size_t>(k - 1)];
    // A numbered fragment must own a peak; an empty one stops the interpretation.
    if (c < 1) {
      listing << ' ' << k << ' ' << c << ' ' << nf << "\n 7777\n";
      throw InterpretationStop("7777");
    }
    if (c == 1) {
      if (!fr.records.empty()) isolated.push_back(fr.records.front().peak);
      continue;
    }
    if (c < 5) {
      small.push_back(k);
      continue;
    }
    // CLUPRZ returns the argument for the next fragment, so once it gives cluster_plot_none no
    // more plots are made. It comes before the print test and so does not depend on it.
    if (plot_fragment != cluster_plot_none) plot_fragment = CLUPRZ(*this, k);
    if (print <= 0) continue;
    listing << "\n" << rule << " fragment number " << iw(k, 3) << " ," << iw(c, 5) << " peaks included\n";
    // The rings are worked out again just for the asterisks; quiet keeps the fused-ring list that
    // CHGXYZ already asks for from being repeated. The lookup below needs rings.ring in increasing
    // order, as CHANEL builds it.
    const Rings rings = CHANEL(k, true);
    std::vector<Column> cols;
    for (const ConnectionRecord& rec : fr.records) {
      Column col = column_of(rec);
      if (std::binary_search(rings.ring.begin(), rings.ring.end(), rec.peak)) col.last = "   * ";
      cols.push_back(std::move(col));
    }
    print_columns(listing, cols, " ring    ", false);
  }
  if (!small.empty()) {
    listing << "\n" << rule << "  fragments with less than five peaks\n";
    std::vector<Column> cols;
    for (int k : small)
      for (const ConnectionRecord& rec : fragments[static_cast<std::size_t>(k - 1)].records) {
        Column col = column_of(rec);
        // Small fragments share one table, so the last row tells which fragment each column
        // belongs to.
        col.last = iw(k, 4) + ' ';
        cols.push_back(std::move(col));
      }
    print_columns(listing, cols, " fragment", true);
  }
  if (isolated.size() == 1) {
    listing << "\n" << rule << "  peak number " << iw(isolated[0], 5) << " is isolated\n";
  } else if (isolated.size() > 1) {
    listing << "\n" << rule << " the following peaks are isolated : ";
    for (std::size_t q = 0; q < isolated.size(); ++q) {
      // Eight numbers to a line; the 36 blanks match the length of the heading.
      if (q > 0 && q % 8 == 0) listing << "\n" << std::string(36, ' ');
      listing << iw(isolated[q], 5);
    }
    listing << '\n';
  }
}

}  // namespace wkob92::interp
