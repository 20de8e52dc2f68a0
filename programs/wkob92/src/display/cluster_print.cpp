/*
 * Draws a cluster of points as a text plot on the listing. print_cluster_plot projects the points,
 * sorts them from the top of the picture down, gathers those that share a print row and hands each
 * row to plot_line, which fits the labels into a line of fixed width. At print level 5 and above
 * the principal axes are listed ahead of the plot. The fragment number returned differs from the
 * one passed in only when an overall plot comes out at a large scale.
 */
#include "wkob92/cluster_print.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "fields.hpp"

namespace wkob92 {

namespace {

int digits(int serial) {
  int w = 1;
  for (int v = std::abs(serial); v >= 10; v /= 10) ++w;
  return w;
}

// A ratio of two eigenvalues; a flat or linear cloud has a zero (or, through rounding, negative) one, whose
// quotient has no meaning and fills the field with stars.
std::string ratio(double num, double den) {
  // The negated comparison also catches a NaN denominator, and isfinite catches a quotient that
  // overflows.
  if (!(den > 0.0) || !std::isfinite(num / den)) return std::string(8, '*');
  return fw(num / den, 8, 2);
}

}  // namespace

std::string plot_line(std::vector<PlotEntry> entries, bool marked) {
  // Labels are set from the right edge leftwards, so each one only has to keep clear of those
  // placed before it. At equal columns the point further right goes first.
  std::stable_sort(entries.begin(), entries.end(), [](const PlotEntry& a, const PlotEntry& b) {
    return a.column != b.column ? a.column > b.column : a.across > b.across;
  });
  struct Placed {
    int column = 0, limit = 0, width = 0;
    bool dropped = false;
  };
  std::vector<Placed> placed(entries.size());
  int right = cluster_plot_width;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    Placed& here = placed[e];
    // A point without a positive serial takes one cell even when it will not be marked, so the
    // labels still keep clear of it.
    here.width = entries[e].serial > 0 ? digits(entries[e].serial) : 1;
    // A label ends at its column and takes the cells column - width to column - 1. right is where
    // the label placed before it begins, and limit remembers that bound.
    here.column = std::min(entries[e].column, right);
    here.limit = right;
    const int w = here.width;
    if (here.column - w >= 0) {
      right = here.column - w;
      continue;
    }
    // Against the left edge: move right into the room this label had, else make room by pushing the labels
    // already placed to its right when the nearest of them that can move far enough lets it.
    const int shift = std::max(w - 1, w - here.column);
    // A three-digit label at column 2 with limit 10 has shift 2, so it moves to column 4 and takes
    // cells 1 to 3.
    if (here.column + shift <= here.limit) {
      here.column += shift;
      right = here.column - w;
      continue;
    }
    const int shortfall = w - here.column;
    std::size_t q = e;  // e: none has the room
    for (std::size_t r = e; r-- > 0;)
      if (!placed[r].dropped && placed[r].limit - placed[r].column > shortfall) {
        q = r;
        break;
      }
    if (q == e) {
      here.dropped = true;
      continue;
    }
    for (std::size_t r = q; r <= e; ++r) {
      if (placed[r].dropped) continue;
      placed[r].column += shortfall;
      placed[r].limit += shortfall;
    }
    // The next label must end before this one begins.
    right = here.column - w;
  }
  std::string cells(static_cast<std::size_t>(cluster_plot_width), ' ');
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const Placed& p = placed[e];
    if (p.dropped || p.column - p.width < 0 || p.column > cluster_plot_width) continue;
    if (entries[e].serial > 0) {
      const std::string text = std::to_string(entries[e].serial);
      cells.replace(static_cast<std::size_t>(p.column - p.width), text.size(), text);
    } else if (marked) {
      cells[static_cast<std::size_t>(p.column - 1)] = '*';
    }
  }
  return cells;
}

void print_principal_axes(std::ostream& listing, const ClusterAxes& axes) {
  listing << std::string(15, ' ') << "normal equat. matrix          \n";
  for (int i = 1; i <= 3; ++i) {
    listing << std::string(10, ' ');
    for (int j = 1; j <= 3; ++j) listing << fw(xtalmath::el(axes.moments, i, j), 10, 5);
    listing << '\n';
  }
  listing << '\n';
  for (std::size_t k = 0; k < 3; ++k) {
    listing << "\neigenvalue     real eigenvectors     dual eigenvectors\n     " << iw(static_cast<long long>(k + 1), 5)
            << "  " << fw(axes.eigenvalues[k], 9, 4);
    for (double v : axes.vectors[k]) listing << fw(v, 9, 4);
    for (double v : axes.duals[k]) listing << fw(v, 9, 4);
    listing << '\n';
  }
  const auto& l = axes.eigenvalues;
  listing << "\n     indici di confidenza \n     " << ratio(l[2], l[1]) << "  " << ratio(l[2], l[0]) << "  "
          << ratio(l[1], l[0]) << "  \n\n";
}

int print_cluster_plot(std::ostream& listing, std::span<const ClusterPoint> points, const Mat3& g, int fragment,
                       int level) {
  if (fragment < 0) return fragment;
  // Only points with a positive serial count as peaks. With three or fewer nothing is printed and
  // the argument comes back unchanged.
  const auto peaks = std::count_if(points.begin(), points.end(), [](const ClusterPoint& p) { return p.serial > 0; });
  if (peaks <= 3) return fragment;
  const ClusterProjection p = project_cluster(points, g);
  if (level >= 5) print_principal_axes(listing, p.axes);
  const double s = p.columns_per_angstrom;
  const bool large = p.scale_cm() > 2.0;
  const int after = fragment == cluster_plot_overall && large ? cluster_plot_none : fragment;

  if (fragment == cluster_plot_overall)
    listing << "\n\n " << std::string(21, '-') << " overall plot of the structure  " << std::string(25, '-') << '\n';
  else
    listing << "\n\n " << std::string(21, '-') << "  partial plot for fragment " << iw(fragment, 3) << ' '
            << std::string(25, '-') << '\n';
  listing << ' ' << std::string(12, '-') << " projection on l.s.q. plane ---- scale :" << fw(p.scale_cm(), 6, 2)
          << " cms/a  " << std::string(12, '-') << '\n';
  listing << "  \n  \n  \n";

  const auto a = static_cast<std::size_t>(p.across), b = static_cast<std::size_t>(p.down);
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return p.projected[i][b] > p.projected[j][b]; });
  // Printer lines are 0.6 of a column's width apart in the picture's scale.
  const double margin = (cluster_plot_width - (p.high[a] - p.low[a]) * s) / 2.0 + 1.5;
  std::vector<PlotEntry> line;
  int current = 0;
  const auto flush = [&] {
    if (!line.empty()) listing << ' ' << plot_line(line, large) << '\n';
    line.clear();
  };
  for (std::size_t i : order) {
    const auto& v = p.projected[i];
    // Adding 0.5 rounds to the nearest row. The points come with falling v[b], so index never
    // falls and a row is complete as soon as a larger index turns up.
    const int index = static_cast<int>((p.high[b] - v[b]) * s * 0.6 + 0.5);
    if (index > current) {
      flush();
      current = index;
    }
    // margin centres the picture; its 1.5 is one half for rounding and one for columns that count
    // from 1. On a page of 100 columns, a picture 40 wide would have margin 31.5 and run from
    // column 31 to column 71.
    const int column = std::clamp(static_cast<int>((v[a] - p.low[a]) * s + margin), 1, cluster_plot_width);
    line.push_back({column, v[a], points[i].serial});
  }
  // The last row has no later point to push it out.
  flush();
  listing << "  \n  \n";
  return after;
}

}  // namespace wkob92
