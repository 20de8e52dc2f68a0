/*
 * Turns the integrated frames of the chosen scan sets into two reflection files, a listing and a
 * remark log. One Run object holds the state of a single conversion, and go() calls its steps in a
 * fixed order: instructions, scale factors, frame copy and header table, orientation,
 * measurements, partial sums, output. Full reflections pass straight through passes() and
 * write_reflection(); partials are stored until sum_partials() has sorted and grouped them, and
 * then take the same path. Output text gathers in memory and reaches the folder at the end, so a
 * run that halts leaves earlier reflection files alone.
 */
#include "framesrv/conversion.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "framesrv/denzo.hpp"
#include "framesrv/instructions.hpp"
#include "framesrv/reflection_checks.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"

namespace framesrv {
namespace {

// Parses the format anew at each call, which suits report lines; the record layouts, needed once
// per reflection, are static in write_reflection instead.
template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

double d(float v) { return static_cast<double>(v); }

// Every line of the listing and the window begins with a blank.
std::string with_blank(std::string_view text) {
  // Text that already starts with a blank is kept as it is, so no second blank is added; empty
  // text becomes a single blank.
  if (!text.empty() && text[0] == ' ') return std::string(text);
  return " " + std::string(text);
}

// One partial measurement kept for sum_partials(). Its intensity and sigma already carry the
// interframe scale factor of its frame, so parts from different frames can be added directly.
struct Partial {
  int h = 0, k = 0, l = 0;
  float intensity = 0, sigma = 0;
  int frame = 0;
  float chi = 0, p = 0, q = 0, cos = 0;
};

// The interframe scale factor k and its sigma by frame number; 1 and 0 where none was read.
using FrameScales = std::vector<std::pair<float, float>>;

// The state of one run. Totals and output text build up in the members and are not reset, so an
// object serves for one call of go(). Folder, table and window belong to the caller, and the last
// two are held by reference and must outlive the object.
class Run {
 public:
  Run(const std::filesystem::path& folder, FrameTable& table, const LineSink& window)
      : folder_(folder), table_(table), window_(window) {}
  RunResult go();

 private:
  void list(std::string_view t) { listing_ += with_blank(t) + "\n"; }
  void win(std::string_view t) { window_(with_blank(t)); }
  void both(std::string_view t) { list(t), win(t); }
  void count_line(int n, std::string_view text) { both(fmt("(I10,A)", n, text)); }
  void block_both(const std::string& text);
  // The steps of a run, in their order.
  void list_heading();
  // The scale factors of ScaleFactors.unimerge when partials are summed; nothing when that file cannot be read.
  std::optional<FrameScales> read_scale_factors(int itype);
  void list_options();
  // The frames of the selected scan sets into the scratch file and the header table; false when there are
  // none or one of them cannot be taken whole.
  bool collect(ScratchFile& scratch);
  // B, the reciprocal cell and the reference U, from the instruction file or from the first frame; false
  // when the first frame's matrix gives no cell.
  bool set_orientation();
  void convert_measurements(DenzoReader& reader, const FrameScales& scale, bool keep_partials);
  void report_reference_orientation();
  void report_measurements();
  // The faults that stop a run, each on its line, and what to do about them.
  void halt(const std::vector<std::string>& faults, std::string_view remedy);
  void finish_files();
  void report_rejections();
  // A run that kept no reflection: it says so and writes no file, so that an earlier run's stay whole.
  void keep_nothing();
  void report_end();
  // The rejection tests shared by full and summed reflections; true when the reflection goes on.
  bool passes(int h, int k, int l, float s, float intensity, float chi, float cos, int frame, char scan, char kind);
  // Re-indexing, inversion, statistics and the records of a reflection that passed its tests.
  void write_reflection(int h, int k, int l, float intensity, float sigma, int batch, int frame, float p, float q,
                        float z_base, bool summed, char kind);
  int batch_of(int frame) const;
  void sum_partials();

  std::filesystem::path folder_;
  FrameTable& table_;
  const LineSink& window_;
  Instructions ins_;
  RunCounts n_;
  // The texts of framesrv.lst, framesrv.log, framesrv.sad, framesrv_hkl.unimerge and
  // framesrv.matrix, in that order, held here until the run is known to have kept something.
  std::string listing_, remarks_, sad_, unimerge_, matrix_;
  FrameCollection frames_;
  // u0_ is the reference orientation and stays fixed once set_orientation() has run; u_ starts
  // equal to it but can change from reflection to reflection when orientations come from the frame
  // headers.
  Mat3f b_{}, u_{}, u0_{};
  ReciprocalCell rcell_;
  float lambda_ = 0;
  // Starts as the instruction file asks, but reading the header table may clear it. Code after
  // collect() must therefore test this field and not ins_.dircos.
  bool dircos_ = false;
  int reference_flag_ = 0;
  bool scatter_ = false;  // the crystal rotations of the frames spread by more than a degree
  bool rejections_reported_ = false;
  std::vector<Partial> partials_;
  SignalClasses classes_;
  // Sums of the absolute intensities and the sigmas, after scaling but before the rejection tests,
  // so the ratios printed from them also cover reflections that are rejected later.
  double full_abs_ = 0, full_sigma_ = 0, partial_abs_ = 0, partial_sigma_ = 0;
  int accepted_angles_ = 0;
  double accepted_sum_ = 0, unreliable_sum_ = 0, chi_sum_ = 0;
  // The extremes start the wrong way round, minimum high and maximum low, so that the first cosine
  // read replaces both cosine limits.
  float cos_min_ = 10, cos_max_ = -10, factor_min_ = 10, factor_max_ = -10;
};

// Adds a ready-made block to the listing unchanged and hands it to the window line by line. Each
// line, the last included, must end in a newline, because the next line is looked for just after
// it.
void Run::block_both(const std::string& text) {
  listing_ += text;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    window_(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
}

// For a summed reflection the frame passed in is the weighted mean frame of its parts, so with
// scan-set numbering the batch is the set in which that mean frame lies.
int Run::batch_of(int frame) const {
  if (ins_.batch_mode > 0) return ins_.batch_mode;
  if (ins_.batch_mode < 0) return frames_.ranges.scan_set_of(frame);
  return frame;
}

// The first test that fails decides, so a reflection is counted under one reason only. The
// comparisons are strict: a value exactly at a limit passes. For a summed reflection chi is the
// largest of its parts and cos their mean.
bool Run::passes(int h, int k, int l, float s, float intensity, float chi, float cos, int frame, char scan, char kind) {
  if (s < ins_.stl_min) {
    ++n_.low_stl;
    remarks_ += remark_line("SINTHLIM", scan, kind, s, h, k, l, intensity, frame);
    return false;
  }
  if (s > ins_.stl_max) {
    ++n_.high_stl;
    remarks_ += remark_line("SINTHLIM", scan, kind, s, h, k, l, intensity, frame);
    return false;
  }
  if (chi > ins_.chi_max) {
    ++n_.high_chi;
    chi_sum_ += chi;
    remarks_ += remark_line("CHISQREJ", scan, kind, chi, h, k, l, intensity, frame);
    return false;
  }
  // This rejection is counted but leaves no line in the remark log, unlike the three above.
  if (cos < ins_.min_incidence_cos) {
    ++n_.low_incidence;
    return false;
  }
  return true;
}

// Works in two ways: without direction cosines it writes short records of indices, intensity,
// sigma and batch; with them it first finds the diffracting position and may still reject the
// reflection. z_base is used only when summed is true.
void Run::write_reflection(int h, int k, int l, float intensity, float sigma, int batch, int frame, float p, float q,
                           float z_base, bool summed, char kind) {
  static const fortio::Format layout1("(3i4,2f8.1,i4,6f8.5,2f7.2,f8.2,f7.2,i5,f10.4)");
  static const fortio::Format layout2("(3i4,f8.0,f8.1,i4,6f8.5,2f7.2,f8.2,f7.2,i5,f10.4)");
  static const fortio::Format layout3("(3i5,2f10.1,i5,6f9.5,3f9.2,i3)");
  const FrameData fd = table_.frame(frame);
  const char scan = fd.scan_axis == 1 ? 'o' : 'p';
  // A field of f8.1 holds at most 999999.9 in its eight columns. A stronger intensity such as
  // 1234567 takes the f8.0 layout, which has the same width, so the columns after it do not move.
  const fortio::Format& sad_layout = intensity > 999999.9F ? layout2 : layout1;
  // A frame whose matrix takes the indices beyond any reflection file cannot place the reflection.
  const auto unplaceable = [&] {
    // The check guards the re-indexing that follows it, so it is skipped when re-indexing is
    // switched off.
    if (!ins_.reindex || reindexable(table_, frame, h, k, l)) return false;
    ++n_.bad_orientation;
    remarks_ += remark_line("BADORIEN", scan, kind, 0, h, k, l, intensity, frame);
    return true;
  };
  if (!dircos_) {
    if (unplaceable()) return;
    if (ins_.reindex) reindex(u_, table_, frame, ins_.orient, h, k, l, n_.reindexed, remarks_, scan, kind);
    // The sign is applied after re-indexing, because the frame's matrix refers to the indices as
    // Denzo gave them.
    h *= ins_.index_sign, k *= ins_.index_sign, l *= ins_.index_sign;
    classes_.add(intensity, sigma);
    fortio::write(sad_, sad_layout, {h, k, l, d(intensity), d(sigma), batch});
    sad_ += '\n';
    fortio::write(unimerge_, layout3, {h, k, l, d(intensity), d(sigma), batch});
    unimerge_ += '\n';
    ++n_.written;
    return;
  }
  // Must come before reindex(), which multiplies the re-indexing matrix into u_. Starting again
  // from the frame's own U keeps the changes of earlier reflections from piling up.
  if (ins_.orient) u_ = fd.u;
  if (unplaceable()) return;
  if (ins_.reindex) reindex(u_, table_, frame, ins_.orient, h, k, l, n_.reindexed, remarks_, scan, kind);
  const Mat3f ub = multiply(u_, b_);
  const Vec3f hv{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
  // A copy, because rotation_into_diffraction() advances its scan angle by dev. The beam cosines
  // and the angles in the UNIMERGE record use the advanced setting, while the table keeps the
  // middle of the frame.
  Setting setting = fd.setting;
  const float dev = rotation_into_diffraction(hv, ub, fd.scan_axis, setting, ins_.alpha, lambda_);
  if (dev == 0) {
    ++n_.bad_orientation;
    remarks_ += remark_line("BADORIEN", scan, kind, 0, h, k, l, intensity, frame);
    return;
  }
  // The angle is unreliable only when it exceeds both three frame widths and the tolerance. With a
  // width of 0.3 and a tolerance of 2.0, a deviation of 1.5 is accepted although it is above 0.9,
  // and 2.5 is not.
  if (std::abs(dev) > 3 * fd.width && std::abs(dev) > fd.tolerance) {
    ++n_.unreliable_angle;
    unreliable_sum_ += std::abs(dev);
    // Without the reject option the reflection is counted as unreliable and still goes on to be
    // written, so that count can include reflections found in the output files.
    if (ins_.reject) {
      remarks_ += remark_line("OSCILANG", scan, kind, dev, h, k, l, intensity, frame);
      return;
    }
  } else {
    ++accepted_angles_;
    accepted_sum_ += std::abs(dev);
  }
  const BeamCosines c = beam_cosines(hv, setting, ins_.alpha, ub, rcell_.lengths(), lambda_);
  const float s = sin_theta_over_lambda(h, k, l, rcell_);
  // A damaged orientation or cell gives no Bragg angle: the reflection cannot be placed, as above.
  if (!std::isfinite(s) || !std::isfinite(dev)) {
    ++n_.bad_orientation;
    remarks_ += remark_line("BADORIEN", scan, kind, 0, h, k, l, intensity, frame);
    return;
  }
  // The indices are inverted only now: the rotation and the beam cosines above need h, k, l in the
  // setting that belongs to ub.
  h *= ins_.index_sign, k *= ins_.index_sign, l *= ins_.index_sign;
  classes_.add(intensity, sigma);
  // The position along the scan in units of frames, where frame f runs from f - 1 to f and has its
  // middle at f - 0.5. Frame 7 with a width of 0.5 and a deviation of 0.25 gives 6.5 + 0.5 = 7.0.
  // A summed reflection brings its weighted mean frame instead.
  const float z = summed ? z_base : static_cast<float>(frame) - 0.5F + dev / fd.width;
  // Here the cosines alternate between incident and diffracted beam axis by axis. The last value
  // is sin(theta)/lambda times 10000 as a whole number, so 0.6123 is written as 6123.
  fortio::write(sad_, sad_layout,
                {h, k, l, d(intensity), d(sigma), batch, d(c.e0[0]), d(c.e1[0]), d(c.e0[1]), d(c.e1[1]), d(c.e0[2]),
                 d(c.e1[2]), d(p), d(q), d(z), d(fd.two_theta), nearest(s * 10000)});
  sad_ += '\n';
  // Unlike the record above, this one lists the three incident-beam cosines first and then the
  // three of the diffracted beam. It ends with the setting angles and the scan axis code.
  fortio::write(unimerge_, layout3,
                {h, k, l, d(intensity), d(sigma), batch, d(c.e0[0]), d(c.e0[1]), d(c.e0[2]), d(c.e1[0]), d(c.e1[1]),
                 d(c.e1[2]), d(setting.phi), d(setting.omega), d(setting.kappa), fd.scan_axis});
  unimerge_ += '\n';
  ++n_.written;
}

// Only reports; the caller must leave the run, and go() then still writes the listing and the log
// so that the faults can be read there. The remedy is joined directly to the closing sentence and
// so has to begin with a blank.
void Run::halt(const std::vector<std::string>& faults, std::string_view remedy) {
  both("");
  for (const std::string& fault : faults) both(fault);
  both("");
  both(" Framesrv halts - no reflection files written." + std::string(remedy));
}

// Called on each way out of go() except the one through keep_nothing(). It must come after the
// last line has been added to the listing.
void Run::finish_files() {
  // Output goes into place whole, so that a reader never sees half a run.
  syskit::write_file_atomic(folder_ / "framesrv.lst", listing_);
  syskit::write_file_atomic(folder_ / "framesrv.log", remarks_);
}

// Sorts the stored partials by h, k, l and frame, so that the parts of one reflection become
// neighbours, and adds up each run of consecutive frames. The sums then face the same tests as
// full reflections, and the tallies of the run are reported.
void Run::sum_partials() {
  std::size_t count = partials_.size();
  // Beyond the limit only the first max_partials partials, in the order they were read, take part;
  // the rest are left out of the sums.
  if (count > max_partials) {
    both("");
    both(fmt("('Nparts = ',I8,' exceeds Mparts = ',I8)", static_cast<long long>(count),
             static_cast<long long>(max_partials)));
    both("Only Mparts partial reflections can be sorted.");
    count = max_partials;
  }
  // Lowest and highest h, k, l and frame. If all frames lie above 999, the lowest stays at 999;
  // that merely widens the range, and the keys built from it keep their order.
  std::array<int, 4> lo{999, 999, 999, 999}, hi{-999, -999, -999, -999};
  for (std::size_t i = 0; i < count; ++i) {
    const Partial& p = partials_[i];
    const int v[4] = {p.h, p.k, p.l, p.frame};
    for (int j = 0; j < 4; ++j) lo[j] = std::min(lo[j], v[j]), hi[j] = std::max(hi[j], v[j]);
  }
  const std::int64_t nk = hi[1] - lo[1] + 1, nl = hi[2] - lo[2] + 1, nf = hi[3] - lo[3] + 1;
  std::vector<std::int64_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Partial& p = partials_[i];
    // Packs the four numbers into one key with h counting most and the frame least. With nk = 20,
    // nl = 10 and nf = 100, offsets 1, 2, 3, 4 give 20000 + 2000 + 300 + 4 = 22304. The factors
    // are 64-bit, so the products are formed in 64 bits.
    keys[i] = (p.h - lo[0]) * nk * nl * nf + (p.k - lo[1]) * nl * nf + (p.l - lo[2]) * nf + (p.frame - lo[3]);
  }
  const std::vector<std::size_t> order = sort_index(keys);
  // The reflection being summed: s adds intensities, v variances, w weights and f weighted frame
  // numbers, while chi keeps the largest value. p, q and cos are sums that become means when the
  // group closes. first points into partials_, which must not grow meanwhile.
  struct Group {
    const Partial* first = nullptr;
    int n = 0;
    double s = 0, v = 0, w = 0, f = 0;
    int first_frame = 0, last_frame = 0;
    float chi = 0;
    double p = 0, q = 0, cos = 0;
  } g;
  // Finishes the group in g, which must hold at least one part. Ten or more frames share the last
  // counter.
  const auto close = [&]() {
    ++n_.frames_spanned[static_cast<std::size_t>(std::min(g.n, 10) - 1)];
    // A single part is no complete reflection: it appears only in the table of spanned frames, as
    // a rejected single partial.
    if (g.n == 1) return;
    ++n_.summed;
    const float intensity = static_cast<float>(g.s);
    // Variances add, so parts with sigmas 3 and 4 give a sum with sigma 5.
    const float sigma = static_cast<float>(std::sqrt(g.v));
    partial_abs_ += std::abs(intensity);
    partial_sigma_ += sigma;
    // The frame of the summed reflection: the mean of its frames weighted by intensity or sigma, among its
    // frames; weights that cancel or go negative (a damaged file) give no mean, and the first frame stands.
    const double mean = g.f / g.w;
    // Frames 5 and 6 with weights 100 and 300 have the mean 2300 / 400 = 5.75, which makes frame 6
    // the one that supplies batch, scan axis and header values. The clamp keeps the result a frame
    // of the group, so the table lookup is valid.
    const int m = std::isfinite(mean)
                      ? nearest(static_cast<float>(std::clamp(mean, double(g.first_frame), double(g.last_frame))))
                      : g.first_frame;
    const int batch = batch_of(m);
    const Partial& r = *g.first;
    const float s = sin_theta_over_lambda(r.h, r.k, r.l, rcell_);
    const FrameData fd = table_.frame(m);
    const char scan = fd.scan_axis == 1 ? 'o' : 'p';
    // A reflection that begins or ends on the first or last frame of a scan set may continue where
    // nothing was recorded, so its sum could be incomplete and is rejected.
    if (frames_.ranges.at_edge(g.first_frame) || frames_.ranges.at_edge(g.last_frame)) {
      ++n_.scan_edge;
      // For this label the remark carries the first frame in place of a test value and the last
      // frame in place of the frame number.
      remarks_ +=
          remark_line("SCANEDGE", scan, 'p', static_cast<float>(g.first_frame), r.h, r.k, r.l, intensity, g.last_frame);
      return;
    }
    // Equals the number of parts, since a group takes in one part per consecutive frame; the
    // divisions below therefore give plain means.
    const float spanned = static_cast<float>(g.last_frame - g.first_frame + 1);
    if (!passes(r.h, r.k, r.l, s, intensity, g.chi, static_cast<float>(g.cos) / spanned, m, scan, 'p')) return;
    write_reflection(r.h, r.k, r.l, intensity, sigma, batch, m, static_cast<float>(g.p) / spanned,
                     static_cast<float>(g.q) / spanned, static_cast<float>(g.f / g.w), true, 'p');
  };
  const Partial* previous = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const Partial& p = partials_[order[i]];
    // The larger of intensity and sigma serves as weight, so that a part with zero or negative
    // intensity still counts with its sigma.
    const double w = std::max(p.intensity, p.sigma);
    const bool joins =
        previous && p.h == previous->h && p.k == previous->k && p.l == previous->l && p.frame == previous->frame + 1;
    // The group must be closed before it is overwritten below. A gap in the frames ends it, and so
    // does a second measurement of the same reflection in the same frame.
    if (previous && !joins) close();
    if (!joins) {
      g = Group{};
      g.first = &p;
      g.first_frame = p.frame;
      g.chi = p.chi;
    }
    ++g.n;
    g.s += p.intensity;
    g.v += static_cast<double>(p.sigma) * p.sigma;
    g.w += w;
    g.f += p.frame * w;
    g.last_frame = p.frame;
    g.chi = std::max(g.chi, p.chi);
    g.p += p.p;
    g.q += p.q;
    g.cos += p.cos;
    previous = &p;
  }
  // The loop closes a group only when the next one begins, so the last group is still open here.
  if (previous) close();

  both("");
  count_line(n_.summed, " summed partial reflections");
  count_line(n_.full + n_.summed, " full + summed partial reflections");
  count_line(n_.written, " reflections written to output files");
  report_rejections();
  both("");
  both("Number of  Number of");
  both(" Frames     Summed");
  both("Spanned    Partials");
  both("---------  ---------");
  both(fmt("(' 1',8X,I10,' rejected single partials')", n_.frames_spanned[0]));
  for (int i = 2; i <= 9; ++i) both(fmt("(I2,8X,I10)", i, n_.frames_spanned[static_cast<std::size_t>(i - 1)]));
  both(fmt("('10 or more',I10)", n_.frames_spanned[9]));
  // A sum of zero, as when no such reflection was met, is replaced by 1 to avoid a division by
  // zero; the ratio then prints as 0 if the intensity sum is zero too.
  const double fs = full_sigma_ == 0 ? 1.0 : full_sigma_, ps = partial_sigma_ == 0 ? 1.0 : partial_sigma_;
  both("");
  both(fmt("('<Fsq>/<sigma(Fsq)> = ',F10.3,' for',I8,' full reflns.')", full_abs_ / fs, n_.full));
  both(fmt("('<Fsq>/<sigma(Fsq)> = ',F10.3,' for',I8,' summed partial reflns.')", partial_abs_ / ps, n_.summed));
}

// Reached from sum_partials() or, when no sums were made, from keep_nothing(); the flag keeps the
// table from appearing twice.
void Run::report_rejections() {
  rejections_reported_ = true;
  both("");
  both(" The following reflections were rejected :");
  both("");
  count_line(n_.low_stl, " reflections with too low  sin(theta)/lambda");
  count_line(n_.high_stl, " reflections with too high sin(theta)/lambda");
  count_line(n_.high_chi, " reflections with high Chisq for profile fit");
  count_line(n_.scan_edge, " reflections - partials at edge of scan set");
  count_line(n_.bad_orientation, " reflections with indeterminable oscillation angle");
  count_line(n_.unreliable_angle, " reflections with unreliable oscillation angle");
  both(fmt("(I10,' reflections with cos(incidence angle) < ',F5.3)", n_.low_incidence, d(ins_.min_incidence_cos)));
}

void Run::list_heading() {
  listing_ += " \n";
  list("Program Framesrv/KappaCCD v1.0.6 (30-10-2003)");
  list("Run at " + syskit::TIME() + "  on  " + syskit::FDATE().substr(0, 16));
  list("");
  list("For Nonius KappaCCD frame data processed with Denzo.");
  list("");
  list("From a concatenated set of \"Denzo.x\" files either:");
  list("(itype = 0)  Get fully recorded reflections; or");
  list("(itype = 1)  Scale both fully and partially recorded reflections and");
  list("             sum the scaled partials.");
}

// Returns unity factors when partials are not summed, when the instructions do not ask for scaling
// or when the file cannot be opened. An empty result means that a line was unreadable, and go()
// then ends the run.
std::optional<FrameScales> Run::read_scale_factors(int itype) {
  // One entry more than there are frames, so that a frame number is its own index; entry 0 is a
  // filler.
  FrameScales scale(max_frames + 1, {1.0F, 0.0F});
  bool scale_read = false;
  if (itype == 1 && ins_.scale_factors) {
    std::ifstream in(folder_ / "ScaleFactors.unimerge");
    if (in) {
      scale_read = true;
      list("");
      list("Interframe scale factors file: ScaleFactors.unimerge");
      list("");
      list("iframe   scalek(i) sigmak(i)");
      list("------   --------- ---------");
      win("");
      win("Interframe scale factors read from file: ScaleFactors.unimerge");
      std::string line;
      // Blank lines count towards the limit as well, although they supply no factor.
      for (std::size_t lines = 0; lines < max_frames && std::getline(in, line); ++lines) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        int f = 0;
        double k = 0, sk = 0;
        try {
          // A line with fewer than three values is handled like an unreadable one, through the
          // same catch.
          if (fortio::read_list(line, f, k, sk) < 3) throw fortio::Error("short line");
        } catch (const fortio::Error&) {
          win("");
          win(" Error while reading scale factors file.");
          return std::nullopt;
        }
        // A frame the table has no place for is listed but not used.
        if (f >= 1 && f <= static_cast<int>(max_frames))
          scale[static_cast<std::size_t>(f)] = {static_cast<float>(k), static_cast<float>(sk)};
        list(fmt("(1X,I6,F12.5,F9.5)", f, k, sk));
      }
    }
  }
  if (!scale_read && itype == 1) {
    both("");
    both("Scale factors equal to unity assumed for all frames.");
  }
  return scale;
}

void Run::list_options() {
  if (ins_.index_sign == -1) both("Reflection indices from Denzo files inverted");
  both(ins_.orient ? "Crystal orientation read from frame-file header" : "Fixed crystal orientation from input file");
  both(ins_.batch_mode > 0    ? "A single batch/scale number in output files"
       : ins_.batch_mode == 0 ? "Frame numbers used as batch/scale number"
                              : "Scanset numbers used as batch/scale number");
  both(" ");
}

// Must follow the setting of dircos_ from the instructions, since reading the header table may
// clear it. The wavelength kept for the whole run is that of the last frame.
bool Run::collect(ScratchFile& scratch) {
  frames_ = collect_frames(folder_, ins_.scan_sets, scratch, window_);
  if (!frames_.faults.empty()) {
    // Frames that are missing or unreadable would shift the numbers, batches and partial sums of every
    // frame after them: nothing is converted, and the files of an earlier run stay as they were.
    halt(frames_.faults, " Integrate these frames again with Denzo");
    both(" (or take a damaged last frame of a scan set out of the frame folder) and convert again.");
    return false;
  }
  if (frames_.listed) {
    lambda_ = table_.read(scratch, dircos_);
    win("");
    win(fmt("(' Number of inter-frame scale factors = ',I6)", frames_.frames));
  }
  // Covers two cases: a folder without frame files, and one whose files belong to none of the
  // chosen scan sets.
  if (frames_.frames == 0) {
    win("");
    win(" No frame-files found - Framesrv halts");
    return false;
  }
  return true;
}

// Needs the header table, because frame 1 supplies whatever the instruction file lacks. With a
// cell on file, B comes from that cell and U may come from the file; without one, both are taken
// from the first frame's matrix so that they belong together.
bool Run::set_orientation() {
  const FrameData first = table_.frame(1);
  if (ins_.cell.a() > 0) {
    const BFromCell r = b_from_cell(ins_.cell);
    rcell_ = r.reciprocal;
    b_ = r.b;
  } else {
    const CellFromUb r = cell_from_ub(first.ub);
    if (const char* fault = r.cell.fault()) {
      halt({"Frame file " + std::filesystem::path(frames_.files.front()).filename().string() +
            ": its orientation matrix gives no cell: " + fault},
           " Give the cell on a DCELL card in framesrv.ins and convert again.");
      return false;
    }
    ins_.cell = r.cell;
    b_ = r.b;
    rcell_ = r.reciprocal;
    ins_.u = first.u;
  }
  // A rotation matrix has rows of unit length, so a first row of zeros means that no U was given,
  // and the first frame's U takes its place.
  if (std::abs(el(ins_.u, 1, 1)) + std::abs(el(ins_.u, 1, 2)) + std::abs(el(ins_.u, 1, 3)) <= 0) ins_.u = first.u;
  u_ = ins_.u;
  u0_ = u_;
  // Comes last because it compares the frames with the final reference U and fills in the matrices
  // that reindex() applies later.
  if (table_.compare_with_reference(u0_, frames_.frames)) reference_flag_ = 2;
  return true;
}

// Scales each measurement, sets partials aside and sends full reflections on to be tested and
// written in the order they are read.
void Run::convert_measurements(DenzoReader& reader, const FrameScales& scale, bool keep_partials) {
  Measurement m;
  while (reader.next(m)) {
    ++n_.measurements;
    cos_min_ = std::min(cos_min_, m.incidence_cos);
    cos_max_ = std::max(cos_max_, m.incidence_cos);
    const float factor = incidence_factor(m.incidence_cos, ins_.incidence, ins_.incidence_model);
    // The cosine range covers each measurement read, but the factor range only those that reach
    // the incidence limit.
    if (m.incidence_cos >= ins_.min_incidence_cos) {
      factor_min_ = std::min(factor_min_, factor);
      factor_max_ = std::max(factor_max_, factor);
    }
    if (m.frame >= 1 && m.frame <= static_cast<int>(max_frames)) {
      const auto [k, sk] = scale[static_cast<std::size_t>(m.frame)];
      // Combines the scaled sigma with the uncertainty of the scale factor. Intensity 100, sigma
      // 3, k = 2 and sk = 0.08 give the root of 6 * 6 + 8 * 8, which is 10. It must precede the
      // scaling of the intensity, because it uses the unscaled value.
      m.sigma = std::sqrt((k * m.sigma) * (k * m.sigma) + (sk * m.intensity) * (sk * m.intensity));
      m.intensity *= k;
    }
    if (m.partial != 0) {
      ++n_.partial;
      // Partials are counted even when they are not kept, so the report shows how many were left
      // unused.
      if (keep_partials)
        partials_.push_back({m.h, m.k, m.l, m.intensity, m.sigma, m.frame, m.chi_squared, m.p, m.q, m.incidence_cos});
      continue;
    }
    ++n_.full;
    full_abs_ += std::abs(m.intensity);
    full_sigma_ += m.sigma;
    const int batch = batch_of(m.frame);
    const FrameData fd = table_.frame(m.frame);
    const char scan = fd.scan_axis == 1 ? 'o' : 'p';
    const float s = sin_theta_over_lambda(m.h, m.k, m.l, rcell_);
    if (!passes(m.h, m.k, m.l, s, m.intensity, m.chi_squared, m.incidence_cos, m.frame, scan, 'f')) continue;
    write_reflection(m.h, m.k, m.l, m.intensity, m.sigma, batch, m.frame, m.p, m.q, 0, false, 'f');
  }
  // The reader's tallies are taken after the loop, when it has gone through the whole scratch
  // file; report_measurements() and report_end() rely on them.
  n_.frames = frames_.frames;
  n_.overflow = reader.overflows();
  n_.negative_sigma = reader.negative_sigmas();
  scatter_ = reader.orientation_scatter();
}

// Uses u0_ and not u_, which may by now hold the orientation of the last reflection. The rows also
// form the text of framesrv.matrix.
void Run::report_reference_orientation() {
  const Mat3f ub0 = multiply(u0_, b_);
  both("");
  both(" CAD4 orientation matrix UB (reference orientation)");
  both(" " + std::string(50, '-'));
  for (int i = 0; i < 3; ++i) {
    const std::string row = fmt("(1X,3F12.6)", d(el(ub0, i + 1, 1)), d(el(ub0, i + 1, 2)), d(el(ub0, i + 1, 3)));
    both(row);
    matrix_ += row + "\n";
  }
  matrix_ += "\n";
}

void Run::report_measurements() {
  both("");
  count_line(n_.frames, " frame files processed");
  count_line(n_.measurements, " integration measurements in total");
  count_line(n_.full, " full reflections recorded");
  count_line(n_.partial, " partial reflections recorded");
  count_line(n_.negative_sigma, " measurements rejected with negative sigma");
  count_line(n_.overflow, " measurements reported with \"pixel overflow\"");
}

// Each early return hands back a result in which converted has not been set; it becomes true only
// after the reflection files are in place.
RunResult Run::go() {
  RunResult result;
  list_heading();
  ins_ = read_instructions(folder_ / "framesrv.ins", listing_, false, true);
  if (!ins_.faults.empty()) {
    halt(ins_.faults, " Correct the cell in framesrv.ins and convert again.");
    finish_files();
    return result;
  }
  if (ins_.scan_sets.empty()) {
    win("");
    win(" No Denzo .x files selected or no framesrv.ins file");
    finish_files();
    return result;
  }
  const int itype = ins_.sum_partials ? 1 : 0;
  list("");
  list(fmt("('itype = ',I1)", itype));
  const std::optional<FrameScales> scale = read_scale_factors(itype);
  if (!scale) {
    finish_files();
    return result;
  }
  list_options();

  // The scratch file holds the lines of every frame until the reader has gone through them.
  ScratchFile scratch;
  // Set before collect(), which may switch the direction cosines off again.
  dircos_ = ins_.dircos;
  if (!collect(scratch)) {
    finish_files();
    return result;
  }
  if (!set_orientation()) {
    finish_files();
    return result;
  }

  DenzoReader reader(scratch, listing_, remarks_, window_);
  convert_measurements(reader, *scale, itype == 1);
  if (dircos_) report_reference_orientation();
  report_measurements();
  // One partial alone has nothing to be joined with, so summing starts at two.
  if (itype == 1 && partials_.size() >= 2) sum_partials();
  if (n_.written == 0) {
    // Empty reflection files would pass for a conversion and cut short those of an earlier run.
    keep_nothing();
    result.counts = n_;
    return result;
  }
  syskit::write_file_atomic(folder_ / "framesrv.sad", sad_);
  syskit::write_file_atomic(folder_ / "framesrv_hkl.unimerge", unimerge_);
  if (dircos_) syskit::write_file_atomic(folder_ / "framesrv.matrix", matrix_);
  // Adds the closing lines to the listing and therefore has to run before finish_files() writes
  // it.
  report_end();
  finish_files();
  result.converted = true;
  result.counts = n_;
  return result;
}

// Leaves the listing and the log unwritten too, so that an earlier run's files still match one
// another; the closing messages therefore go to the window alone.
void Run::keep_nothing() {
  // The rejections are counted where partials are summed; a run without sums has them said here.
  if (!rejections_reported_) report_rejections();
  win("");
  win(" No reflection was kept, so nothing was written.");
  // The files an earlier run left stand for that run, not this one: the user is to know which they are.
  std::vector<std::string> earlier;
  for (const char* name :
       {"framesrv.sad", "framesrv_hkl.unimerge", "framesrv.matrix", "framesrv.lst", "framesrv.log"}) {
    // With an error code the existence test does not throw; a file whose state cannot be
    // determined is left out of the message.
    std::error_code ec;
    if (std::filesystem::exists(folder_ / name, ec)) earlier.emplace_back(name);
  }
  if (earlier.empty()) return;
  std::string names;
  // Joins the names as a sentence would, for example "framesrv.sad, framesrv.lst and
  // framesrv.log".
  for (std::size_t i = 0; i < earlier.size(); ++i)
    names += (i == 0 ? "" : i + 1 == earlier.size() ? " and " : ", ") + earlier[i];
  win(" " + names +
      (earlier.size() == 1 ? " of an earlier run is left as it was: it is not this run's."
                           : " of an earlier run are left as they were: they are not this run's."));
}

void Run::report_end() {
  both(" ");
  block_both(classes_.report());
  win("Output file FRAMESRV.SAD written for SADABS  (or GAUSSIAN).");
  win("Output file FRAMESRV_HKL.UNIMERGE written for UNIMERGE (or GAUSSIAN).");
  if (dircos_) {
    both("");
    both("Direction cosines written to output files");
  }
  if (accepted_angles_ > 0 || n_.unreliable_angle > 0 || n_.high_chi > 0) both("");
  if (accepted_angles_ > 0)
    both(fmt("(' Mean abs(DANG)  for accepted reflections  = ',F8.3,' deg.')", accepted_sum_ / accepted_angles_));
  if (n_.unreliable_angle > 0)
    both(fmt("(' Mean abs(DANG)  for rejected reflections  = ',F8.3,' deg.')", unreliable_sum_ / n_.unreliable_angle));
  if (n_.high_chi > 0) both(fmt("(' Mean CHISQ for chisq-rejected reflections = ',F8.3)", chi_sum_ / n_.high_chi));
  // Either sign of reorientation brings the warning: frames that differ from the reference U, or a
  // scatter noticed by the reader. If both hold, the text names the first.
  if (reference_flag_ == 2 || scatter_) {
    both("");
    both("");
    both(std::string(" WARNING >>>>> Major crystal reorientation ") +
         (ins_.orient ? "" : "<<<<< Rerun with ORIENT=yes"));
    both(reference_flag_ == 2 ? " WARNING >>>>> Some orientation matrices differ from reference"
                              : " WARNING >>>>> Probably more than one orientation matrix used");
    if (ins_.reindex) block_both(reindexing_report(table_, frames_.frames));
  }
  if (n_.reindexed > 0) both(fmt("(' WARNING >>>>> Number of reflections re-indexed = ',I6)", n_.reindexed));
  // Rounding can carry a cosine slightly beyond 1, where acos gives no number, hence the clamp.
  // The largest cosine belongs to the smallest angle, so cos_max_ is printed first: 1 gives 0
  // degrees and 0.5 gives 60.
  const auto angle = [](float c) { return d(std::acos(std::clamp(c, -1.0F, 1.0F)) * 57.29578F); };
  both("");
  both(
      fmt("(' Range of incidence angles at detector     =',F6.2,' ->',F6.2,' deg')", angle(cos_max_), angle(cos_min_)));
  both(fmt("(' Range of applied \"incidence corrections\"  =',F6.2,' ->',F6.2)", d(factor_max_), d(factor_min_)));
  win("");
  win(" Framesrv finished");
}

}  // namespace

// A fresh Run starts all totals and texts empty; only the caller's header table carries values
// over from one call to the next.
RunResult run_conversion(const std::filesystem::path& folder, FrameTable& table, const LineSink& window) {
  return Run(folder, table, window).go();
}

}  // namespace framesrv
