// Per-reflection services of a conversion run: remark lines of framesrv.log, re-indexing by a frame's
// re-indexing matrix, the list of distinct matrices met, the I/sigma(I) classes and the incidence-angle
// correction factor.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "framesrv/frames.hpp"
#include "framesrv/geometry.hpp"
#include "framesrv/instructions.hpp"

namespace framesrv {

// Nearest whole number, halves away from zero; 0 for no number, or one beyond an int's range.
int nearest(float v);

// One remark line: the label (8 characters), the scan letter ('o' or 'p'), the kind ('f' full, 'p' summed
// partial), then v, h, k, l, x and y laid out as the label asks.
std::string remark_line(std::string_view label, char scan, char kind, float v, int h, int k, int l, float x, int y);

// False when the frame's matrix would take h, k, l beyond any reflection file's indices (an orientation
// that is no rotation, from a damaged frame header): the reflection cannot be placed.
bool reindexable(const FrameTable& table, int frame, int h, int k, int l);

// Re-indexes h, k, l by the frame's matrix when it is not unity, appends the "RE-INDEX" remark, counts it,
// and with `orient` carries the change into U (U := U R). Returns true when the indices changed setting.
bool reindex(Mat3f& u, const FrameTable& table, int frame, bool orient, int& h, int& k, int& l, int& count,
             std::string& remarks, char scan, char kind);

// The distinct re-indexing matrices of frames 1..frames, at most 100 (a further one replaces the 100th);
// the listing block, empty when every frame is unity.
std::string reindexing_report(const FrameTable& table, int frames);

// Counts of reflections written by I/sigma(I): >100, 50-100, 30-50, 20-30, 10-20, 5-10, 3-5, 2-3, 1-2, 0-1, <0.
struct SignalClasses {
  std::array<int, 11> counts{};
  void add(float intensity, float sigma);
  // The table and the closing percentage line.
  std::string report() const;
};

// The incidence-angle correction factor for the cosine x.
float incidence_factor(float x, const std::array<float, 5>& c, IncidenceModel model);

}  // namespace framesrv
