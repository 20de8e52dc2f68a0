// The printer-style listing scanred.lst; carriage control stays as the first character of each line.
#include <algorithm>
#include <cmath>

#include "fortio/edit.hpp"
#include "scanred/scanred.hpp"

namespace scanred {
namespace {

using fortio::F;
using fortio::I;

// Each method appends to s and returns the object, so one print line is written as one chain.
// Nothing here adds the carriage control: the caller must start each line with it, "1" for a new
// page, "0" for a blank line first, a space for plain single spacing. A row begun with an x or f
// field would lose its first character to the printer.
struct Out {
  std::string s;
  Out& t(std::string_view v) { return s.append(v), *this; }
  Out& i(int w, long v) { return fortio::append(s, I(w), v), *this; }
  Out& f(int w, int d, double v) { return fortio::append(s, F(w, d), v), *this; }
  Out& e(int w, int d, double v) { return fortio::append(s, fortio::E(w, d), v), *this; }
  Out& x(int n) { return s.append(static_cast<std::size_t>(n), ' '), *this; }
  Out& nl() { return s.push_back('\n'), *this; }
  // Ends whatever line is under way, so it also closes a chain begun with t or x, as in the TOTAL
  // row of Table::write.
  Out& line(std::string_view v) { return t(v).nl(); }
};

// The lone "1" starts a new page and the "0" sets the title line one line lower. Callers can go
// straight on with the page's own text, as the header ends with a newline.
void page_header(Out& o, const Control& c) {
  o.line("1").t("0PROGRAM SCANRED.  ").t(c.run_time).x(1).t(c.run_date).t(".  ").t(c.title).nl().line("");
}

// el takes indices from 1, the labels array from 0, hence r - 1. The labels bring the carriage
// control of their row, so no separate character is written.
void matrix_rows(Out& o, const Mat3f& m, const char* const labels[3], int w, int d) {
  for (int r = 1; r <= 3; ++r) {
    o.t(labels[r - 1]);
    for (int k = 1; k <= 3; ++k) o.f(w, d, el(m, r, k));
    o.nl();
  }
}

// The three labels of a set have the same length, 33 characters, so the matrix columns stand under
// each other. Keep that length when changing a text, and the "0" or space in front.
const char* const u_labels[3] = {"0U(1,1)    U(1,2)    U(1,3)      ",
                                 " U(2,1)    U(2,2)    U(2,3)    = ", " U(3,1)    U(3,2)    U(3,3)      "};
const char* const sig_labels[3] = {"0SIG(1,1)  SIG(1,2)  SIG(1,3)    ",
                                   " SIG(2,1)  SIG(2,2)  SIG(2,3)  = ", " SIG(3,1)  SIG(3,2)  SIG(3,3)    "};
const char* const q_labels[3] = {"0Q(1,1)    Q(1,2)    Q(1,3)      ",
                                 " Q(2,1)    Q(2,2)    Q(2,3)    = ", " Q(3,1)    Q(3,2)    Q(3,3)      "};

// Runs once for each half-peak. The model number only picks the formula text; a number outside 1
// to 3 prints no formula, but the tensors and T still follow. The factor F comes from the Control,
// not from the half-width, and is shown for model 3 alone.
void model_block(Out& o, const Control& c, const HalfWidth& w) {
  if (w.model == 1) o.line("0LORENTZIAN MODEL").line("0W = (Z(K)*Q(J,K)*Z(J))**(1/2) + T*TAN(THETA)");
  if (w.model == 2) o.line("0GAUSSIAN MODEL").line("0W = (Z(K)*Q(J,K)*Z(J)) + (T*TAN(THETA)**2))**(1/2)");
  if (w.model == 3)
    o.line("0GAUSSIAN MODEL FOR PARALLEL MONOCHROMATOR GEOMETRY")
        .t("0W = (Z(K)*Q(J,K)*Z(J) - 2*F*T*TAN(THETA)/TAN(THETA(M)) + T*(TAN(THETA)/TAN(THETA(M)))**2)**(1/2),  F = ")
        .f(3, 1, c.f)
        .nl();
  matrix_rows(o, w.q, q_labels, 8, 4);
  matrix_rows(o, w.sig_q, sig_labels, 8, 4);
  o.t("0                    T         = ").f(8, 4, w.t).nl();
  o.t("0                    SIG       = ").f(8, 4, w.sig_t).nl();
}

// A histogram in which n limits cut the axis into n + 1 intervals: interval 0 lies below the first
// limit, interval n from the last limit up. count and sum share that index. The limits must be
// ascending for add to find the right interval, and there must be at least one, as write reads the
// first and the last.
struct Table {
  // Must stay declared ahead of count and sum. Members are initialised in declaration order, and
  // both sizes are taken from limits after the argument has been moved into it.
  std::vector<double> limits;
  std::vector<long> count;
  std::vector<double> sum;
  explicit Table(std::vector<double> l) : limits(std::move(l)), count(limits.size() + 1), sum(limits.size() + 1) {}
  // v chooses the interval and r is what gets averaged there; the two may be different quantities,
  // as when Y is filed with its Y/SIG(Y).
  void add(double v, double r) {
    // Steps past every limit that v is not below, so a value equal to a limit belongs to the
    // interval above it: Y = 100 goes to 100 < Y < 300. A value past the last limit leaves k at
    // limits.size(), the extra slot.
    std::size_t k = 0;
    while (k < limits.size() && !(v < limits[k])) ++k;
    ++count[k], sum[k] += r;
  }
  // The argument first is the carriage control of the heading line, so the caller decides whether
  // the table starts a new page.
  void write(Out& o, const char* first, const char* heading, char name, int decimals) const {
    long total = 0;
    std::vector<double> avg(count.size());
    for (std::size_t k = 0; k < count.size(); ++k) {
      total += count[k];
      // An empty interval keeps its sum of 0 as the average, which avoids dividing 0 by 0.
      avg[k] = count[k] != 0 ? sum[k] / static_cast<double>(count[k]) : sum[k];
    }
    // All three texts are 7 characters wide, and a missing limit is replaced by 9 blanks. Every
    // row therefore has 1 + 9 + 7 + 9 + 5 characters before the 7-wide count, which ends in column
    // 38.
    const std::string below = std::string("   ") + name + " < ", between = std::string(" < ") + name + " < ",
                      above = std::string(" < ") + name + "   ";
    o.t(first).x(12).t(heading).nl();
    o.t("0").x(9).t(below).f(9, decimals, limits[0]).x(5).i(7, count[0]).f(9, 1, avg[0]).nl();
    // Row k covers limits k - 1 to k; the two open-ended intervals are written separately, before
    // and after the loop.
    for (std::size_t k = 1; k < limits.size(); ++k)
      o.t(" ")
          .f(9, decimals, limits[k - 1])
          .t(between)
          .f(9, decimals, limits[k])
          .x(5)
          .i(7, count[k])
          .f(9, 1, avg[k])
          .nl();
    o.t(" ").f(9, decimals, limits.back()).t(above).x(9).x(5).i(7, count.back()).f(9, 1, avg.back()).nl();
    // The blanks bring both lines to the end of the count column: 1 + 32 + 5 for the word and 1 +
    // 30 + 7 for the number make 38.
    o.t(" ").x(32).line("TOTAL").t(" ").x(30).i(7, total).nl();
  }
};

using Entry = std::array<long, 12>;

// Gives thousandths, cut toward zero, not rounded. A float 0.35 is slightly below 0.35, so it
// becomes 349, and -1.2345 becomes -1234. Values that differ only beyond the third decimal can
// thus tie in the extreme tables.
long truncated(float v) { return static_cast<long>(std::trunc(static_cast<double>(v) * 1000.0)); }

}  // namespace

// Signs of the indices don't matter. Two or more zeros mean an axis; otherwise two equal sizes
// with the third index zero, or three equal sizes, mean a diagonal. So 1 0 0, 2 -2 0 and 1 1 1
// qualify, while 1 2 3 and 1 1 2 do not. A negative serial number is refused whatever its indices.
bool on_axis_or_diagonal(int i, int h, int k, int l) {
  if (i < 0) return false;
  const int ah = std::abs(h), ak = std::abs(k), al = std::abs(l);
  const int zeros = (ah == 0) + (ak == 0) + (al == 0);
  return zeros >= 2 || (ah == ak && l == 0) || (ah == al && k == 0) || (ak == al && h == 0) || (ah == ak && ak == al);
}

// Depends on the Control alone, so its pages can be built without any results; run puts them ahead
// of output_listing in the same file.
std::string settings_listing(const Control& c) {
  Out o;
  page_header(o, c);
  o.line("0INPUT DATA FROM PROGRAM PEAKSCAN JOB:").line("0    TIME      DATE  TITLE");
  o.t(" ").t(c.job_time).x(1).t(c.job_date).x(2).t(c.title).nl().line("");
  o.t("0INPUT FILE:   ").t(c.input_file).nl().t("0OUTPUT FILE:  ").t(c.output_file).nl().line("");
  o.t("0").x(9).t("A").x(9).t("B").x(9).t("C").x(5).t("ALPHA").x(6).t("BETA").x(5).t("GAMMA").nl().t(" ");
  for (double length : {c.cell.a(), c.cell.b(), c.cell.c()}) o.f(10, 4, length);
  for (double angle : {c.cell.alpha(), c.cell.beta(), c.cell.gamma()}) o.f(10, 3, angle);
  o.nl().line("");
  const char* const axes[4] = {"0INTERNATIONAL TABLES VOL. IV DIFFRACTOMETER AXES",
                               "0BUSING AND LEVY DIFFRACTOMETER AXES", "0NICOLET (NEE SYNTEX) P3 DIFFRACTOMETER",
                               "0ENRAF-NONIUS CAD4 DIFFRACTOMETER"};
  // The range test guards the array index; any other code prints no axes line.
  if (c.iaxes >= 1 && c.iaxes <= 4) o.line(axes[c.iaxes - 1]).line("");
  if (c.irad == 0) o.line("0X-RAY DATA").line("");
  if (c.irad == 1) o.line("0NEUTRON DATA").line("");
  if (c.theta_m != 0)
    o.line("0  THETA(M)    RHO(M) FRAC(DYN) SIG(FRAC)")
        .t(" ")
        .f(10, 2, c.theta_m)
        .f(10, 2, c.rho_m)
        .e(10, 3, c.frac_dyn)
        .e(10, 3, c.sig_frac_read)
        .nl()
        .line("");
  o.line("0FILT. EDGE ALPHA-ONE ALPHA-BAR ALPHA-TWO")
      .t(" ")
      .f(10, 5, c.filt_edge)
      .f(10, 5, c.alpha1)
      .f(10, 5, c.alpha_bar)
      .f(10, 5, c.alpha2)
      .nl()
      .line("");
  o.line("0SIG(THETA) SIG(TIME) (THETA IN DEGREES AND TIME IN MICROSECONDS)")
      .t(" ")
      .f(10, 4, c.sig_theta)
      .f(10, 2, c.sig_time)
      .nl()
      .line("");
  o.line("0       TAU  SIG(TAU)       ATT  SIG(ATT) (TAU IN MICROSECONDS)")
      .t(" ")
      .f(10, 2, c.tau)
      .f(10, 2, c.sig_tau)
      .f(10, 2, c.att)
      .f(10, 2, c.sig_att)
      .nl()
      .line("");
  o.line("0BEGINNING AND ENDING REFLECTION SERIAL NUMBERS AND X-RAY EXPOSURE TIMES (HOURS):")
      .line("0     IIMIN     IIMAX     XTMIN     XTMAX")
      .t(" ")
      .i(10, c.iimin)
      .i(10, c.iimax)
      .f(10, 2, c.xtmin)
      .f(10, 2, c.xtmax)
      .nl()
      .line("");
  // Limits of 0 and 1 take in the whole scan, so the block appears only when at least one end is
  // cut off.
  if (c.i1 > 0 || c.i2 < 1)
    o.line("0SCAN LIMITS (DECIMAL FRACTION OF SCAN WIDTH):")
        .line("0        I1        I2")
        .t(" ")
        .f(10, 2, c.i1)
        .f(10, 2, c.i2)
        .nl()
        .line("");
  o.line("0WINDOW WIDTH FOR INITIAL SCAN FOR PEAK LIMITS (DECIMAL FRACTION OF SCAN WIDTH)")
      .line("0    WINDOW")
      .t(" ")
      .f(10, 4, c.window)
      .nl();
  o.line("0E.S.D. MULTIPLIER FOR STATISTICAL SIGNIFICANCE TESTS").line("0    CUTOFF").t(" ").f(10, 2, c.cutoff).nl();
  // Two passes are passed over in silence; any other number, 0 included, is listed.
  if (c.nsmooth != 2)
    o.line("0NUMBER OF PASSES OF DATA-SMOOTHING FOR PEAK LOCATION").line("0   NSMOOTH").t(" ").i(10, c.nsmooth).nl();
  page_header(o, c);
  o.line("0PEAK POSITION MATRIX")
      .line("0ORIENTATION MATRIX RECALCULATED BY LEAST-SQUARES FIT TO OMEGA")
      .line(" VALUES FOR THE INTENSITY-WEIGHTED PEAK CENTROIDS ALONG WITH")
      .line(" THE DIFFRACTOMETER ANGLES CHI AND PHI.");
  matrix_rows(o, c.u, u_labels, 12, 8);
  matrix_rows(o, c.sig_u, sig_labels, 12, 8);
  page_header(o, c);
  o.line("0PEAK WIDTH TENSORS")
      .line("0W1 AND W2 ARE THE BASE WIDTHS OF THE HALF-PEAKS BELOW")
      .line(" THETA(ALPHA-1) AND ABOVE THETA(ALPHA-2), RESPECTIVELY,")
      .line(" IN UNITS OF DEGREES OF CRYSTAL ROTATION (THETA).")
      .line("0LOW ANGLE HALF-PEAK W1");
  model_block(o, c, c.w1);
  o.line("0HIGH ANGLE HALF-PEAK W2");
  model_block(o, c, c.w2);
  // The page is started only if one of the overrides will be printed on it, which keeps an empty
  // headed page out of the listing.
  if (c.x0 != 0 || c.l1 != 0 || c.l2 != 0) {
    page_header(o, c);
    if (c.x0 != 0)
      o.line("0FOR WEAK REFLECTIONS WITH NO SIGNIFICANT PEAK ABOVE BACKGROUND, THE")
          .line(" DEFAULT ESTIMATE OF PEAK POSITION WILL BE")
          .t("0X0 =")
          .t(" ")
          .f(4, 2, c.x0)
          .t(" (DECIMAL FRACTION OF SCAN WIDTH)")
          .nl()
          .line("0INSTEAD OF THE VALUE CALCULATED USING THE DIFFRACTOMETER ORIENTATION MATRIX.")
          .line("");
    // One non-zero limit is enough, since L1 = 0 with L2 = 0.6 is a real setting; it prints W =
    // 0.60.
    if (c.l1 != 0 || c.l2 != 0)
      o.line("0FOR EACH REFLECTION, THE PEAK WIDTH WILL BE FIXED AS W = L2 - L1, WHERE")
          .t("0L1 = ")
          .f(4, 2, c.l1)
          .t(" (DECIMAL FRACTION OF SCAN WIDTH)")
          .nl()
          .t(" L2 = ")
          .f(4, 2, c.l2)
          .t(", AND THUS")
          .nl()
          .t("0W = ")
          .f(4, 2, c.l2 - c.l1)
          .t(" CENTERED ABOUT THE INTENSITY-WEIGHTED PEAK CENTROID,")
          .nl()
          .line("0INSTEAD OF THE VALUES CALCULATED USING THE ANISOTROPIC PEAK WIDTH TENSORS.")
          .line("");
  }
  page_header(o, c);
  o.line("0CONDITIONS LIMITING POSSIBLE REFLECTIONS").line("");
  if (c.condition_lines.empty()) o.line(" NONE");
  for (const std::string& l : c.condition_lines) {
    // Cut and then padded, so each condition fills exactly 18 columns; a short or empty line is
    // fine here. run stores every line of the condition file, so lines that condition_code turns
    // into 0 are shown too.
    std::string t = l.substr(0, 18);
    t.resize(18, ' ');
    o.t(" ").x(2).t(t).nl();
  }
  return o.s;
}

// One pass over the results does everything: it prints the axis and diagonal rows as they come and
// gathers the counts, interval tables and extremes. Those are printed after the loop, when the
// totals are known. The order of results fixes the order of the first table and of ties in the
// extreme tables.
std::string output_listing(const Control& c, const std::vector<Result>& results) {
  Out o;
  page_header(o, c);
  o.line("0     I     H   K   L    X0    XE    L1  L2    Y=I/LP        SIG(Y)").line("");
  long ntot = 0, nref = 0, ncen = 0, nsig = 0;
  Table ty({-1000, -300, -100, -50, -20, -10,  -5,   -2,    -1,    0,      1,      2,      5,
            10,    20,   50,   100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000});
  Table tr({-10, -5, -2, -1, 0, 1, 2, 5, 10, 20, 50, 100});
  Table ts({0.5, 0.65, 0.8, 0.9, 1.0, 1.05, 1.1, 1.15, 1.175, 1.2, 1.25, 1.3, 1.35, 1.4, 1.45});
  std::array<std::vector<Entry>, 4> small, large;
  for (auto& t : small) t.assign(50, Entry{}), std::for_each(t.begin(), t.end(), [](Entry& e) { e.fill(100000); });
  for (auto& t : large) t.assign(50, Entry{}), std::for_each(t.begin(), t.end(), [](Entry& e) { e.fill(-100000); });
  // Positions in Entry of the four ranked properties: S, Y, X0 and W. They must match both the
  // order in which e is filled and the order of headings.
  constexpr std::array<std::size_t, 4> word{4, 5, 7, 11};
  for (const Result& r : results) {
    ++ntot;
    // Negative serials mark standards, which count in NTOT and nowhere else.
    if (r.serial < 0) continue;
    ++nref;
    if (r.no_centroid == 0) ++ncen;
    // Equality counts as significant: with a cutoff of 3, Y = 30 and SIG = 10 raise NSIG.
    if (c.cutoff * r.sig <= r.y) ++nsig;
    // Stands ahead of the cutoff test, so weak reflections on an axis or diagonal are listed as
    // well. A negative XE is shown as 0.
    if (on_axis_or_diagonal(r.serial, r.h, r.k, r.l))
      o.t(" ")
          .i(6, r.serial)
          .x(2)
          .i(4, r.h)
          .i(4, r.k)
          .i(4, r.l)
          .x(2)
          .i(4, r.x0)
          .x(2)
          .i(4, std::max(r.xe, 0))
          .x(2)
          .i(4, r.l1)
          .i(4, r.l2)
          .f(10, 2, r.y)
          .f(10, 2, r.sig)
          .nl();
    // A zero sigma gives a ratio of 0, not infinity, and so lands in the interval 0 < R < 1.
    const double ratio = r.sig != 0 ? static_cast<double>(r.y) / r.sig : 0;
    ty.add(r.y, ratio);
    tr.add(ratio, ratio);
    // Weak reflections have entered the Y and R tables by now; the S table and the extremes take
    // only those that reach the cutoff.
    if (ratio < c.cutoff) continue;
    ts.add(r.s, ratio);
    // S, Y, SIG and W are held in thousandths so that one row of whole numbers carries every
    // field. The printing loop reads these positions by number and must change along with them.
    const Entry e{r.serial,          r.h,  r.k,  r.l,           truncated(r.s), truncated(r.y), truncated(r.sig), r.x0,
                  std::max(r.xe, 0), r.l1, r.l2, truncated(r.w)};
    for (std::size_t p = 0; p < 4; ++p) {
      const std::size_t w = word[p];
      auto& lo = small[p];
      // Finds the first row with a strictly larger value and inserts before it, so the table stays
      // ascending and equal values keep their reading order: a new 300 among 250, 300, 400 goes
      // just before 400. Dropping the last row keeps the length at 50.
      auto it = std::find_if(lo.begin(), lo.end(), [&](const Entry& x) { return x[w] > e[w]; });
      if (it != lo.end()) lo.insert(it, e), lo.pop_back();
      auto& hi = large[p];
      // The same insertion with the comparison turned round, which keeps this table descending.
      it = std::find_if(hi.begin(), hi.end(), [&](const Entry& x) { return x[w] < e[w]; });
      if (it != hi.end()) hi.insert(it, e), hi.pop_back();
    }
  }
  for (auto& t : small)
    for (Entry& e : t) std::replace(e.begin(), e.end(), 100000L, 0L);
  for (auto& t : large)
    for (Entry& e : t) std::replace(e.begin(), e.end(), -100000L, 0L);
  page_header(o, c);
  o.t("0NTOT = ").i(6, ntot).line("  TOTAL REFLECTIONS (EXCLUDING SYMMETRY FORBIDDEN REFLECTIONS)");
  o.t(" NREF = ").i(6, nref).line("  NOT STANDARD REFERENCE REFLECTIONS");
  o.t(" NCEN = ").i(6, ncen).line("  WITH A SIGNIFICANT INTENSITY-WEIGHTED PEAK CENTROID");
  o.t(" NSIG = ").i(6, nsig).t("  WITH Y > CUTOFF*SIGMA(Y), WHERE CUTOFF =  ").f(5, 2, c.cutoff).nl();
  ty.write(o, "0", "Y-INTERVAL         NUMBER  AVERAGE Y/SIG(Y), 'WHERE Y = I/LP", 'Y', 1);
  tr.write(o, "0", "R-INTERVAL         NUMBER  AVERAGE R, WHERE 'R = Y/SIG(Y)", 'R', 1);
  // Starts on a new page, and needs three decimals because its limits include 1.175.
  ts.write(o, "1", "S-INTERVAL         NUMBER  AVERAGE R, WHERE 'S = SIN(THETA)/LAMBDA", 'S', 3);
  page_header(o, c);
  o.line("0THE FOLLOWING TABLES LIST REFLECTIONS WITH EXTREME VALUES OF")
      .line(" SEVERAL CHARACTERISTIC PROPERTIES.  THE TABLES ARE PRESENTED")
      .line(" IN PAIRS IN WHICH THE FIRST TABLE LISTS THE REFLECTIONS WITH")
      .line(" THE SMALLEST VALUES OF A GIVEN PROPERTY AND THE SECOND THOSE")
      .line(" WITH THE LARGEST VALUES.  THE PROPERTY ON WHICH THE TABLE IS")
      .line(" BASED IS STATED IN THE HEADING ABOVE THE TABLE COLUMN")
      .line(" HEADINGS, AND THE ENTRIES IN THE TABLE ARE SORTED IN ORDER OF")
      .line(" INCREASING VALUE OF THE PROPERTY IN THE TABLES OF SMALLEST")
      .line(" VALUES, AND DECREASING VALUE IN THE TABLES OF LARGEST VALUES.");
  const char* const headings[4] = {"S=SIN(THETA)/LAMBDA", "Y=I/LP, LORENTZ AND POLARIZATION CORRECTED NET INTENSITY",
                                   "X0, INTENSITY WEIGHTED PEAK CENTROID",
                                   "W=(L2-L1+1)*DTH, BASE WIDTH OF REFLECTION (DEGREES THETA)"};
  // The tables have 50 slots, so this bound keeps the index in range; with no significant
  // reflection only the headings are printed.
  const long rows = std::min(nsig, 50L);
  for (std::size_t p = 0; p < 4; ++p)
    for (const auto* table : {&small[p], &large[p]}) {
      page_header(o, c);
      std::string h = headings[p];
      h.resize(120, ' ');
      o.t("0")
          .t(h)
          .nl()
          .line("0     I     H   K   L      S    Y=I/LP    SIG(Y)    X0    XE    L1  L2         W")
          .line("");
      for (long n = 0; n < rows; ++n) {
        // Fields 4, 5, 6 and 11 are scaled back from thousandths: a W stored as 349 becomes 0.349
        // and prints as 0.35.
        const Entry& e = (*table)[static_cast<std::size_t>(n)];
        o.t(" ")
            .i(6, e[0])
            .x(2)
            .i(4, e[1])
            .i(4, e[2])
            .i(4, e[3])
            .x(2)
            .f(5, 3, static_cast<double>(e[4]) * 0.001)
            .f(10, 2, static_cast<double>(e[5]) * 0.001)
            .f(10, 2, static_cast<double>(e[6]) * 0.001)
            .x(2)
            .i(4, e[7])
            .x(2)
            .i(4, e[8])
            .x(2)
            .i(4, e[9])
            .i(4, e[10])
            .f(10, 2, static_cast<double>(e[11]) * 0.001)
            .nl();
      }
    }
  return o.s;
}

}  // namespace scanred
