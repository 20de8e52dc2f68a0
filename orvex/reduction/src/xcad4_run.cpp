// The reduction run: the header records set the orientation, wavelength and shells; each reflection is
// screened, corrected and written, the standards scale what follows them; the end writes the summary, the
// CIF items and the absence analysis.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "fortio/format.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/clock.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace orvex::xcad4 {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

constexpr double deg = 3.14159265358979323846 / 180;

using fortio::Format;
using fortio::formatted;

// F8.2 holds at most 99999.99. The large forms drop the decimals to keep the column width:
// 123456.78 needs nine characters with its decimals but fits as "123457.".
const Format f_hkl_plain("(3I4,2F8.2,I4)");
const Format f_hkl_plain_large("(3I4,2F8.0,I4)");
const Format f_hkl_cosines("(3I4,2F8.2,I4,6F8.5)");
const Format f_hkl_cosines_large("(3I4,F8.0,F8.2,I4,6F8.5)");
const Format f_hkl_cosines_wide("(3I4,2F8.0,I4,6F8.5)");  // a sigma beyond F8.2 too
const Format f_unc("(3I4,2F10.2,I1,I10,I5)");
const Format f_unc_cosines("(3I4,2F10.2,I1,I10,I5,6F8.5)");
const Format f_st("(3I4,2F10.2,2I10)");
const Format f_camelin("(3I4,5F8.2,F12.2,F10.2)");
const Format f_reflection_line("(1X,I5,' : ',3I4,I6,I7,I6,A)");
const Format f_attenuator("(1X,I5,' : ',3I4,' :                    <<< attenuator ')");
const Format f_intensity("('  !!!! ',3I4,'   intensity < 9999.00 !!!!')");
const Format f_too_large("('  !!!! ',3I4,'   intensity too large for the reflection files !!!!')");
const Format f_renninger_screen("(1X,I5,' : ',3I4,3X,4F8.2,' : Renninger correction !')");
const Format f_renninger_listing("(1X,I5,' : ',3I4,3X,4F8.2,' : Renninger correction,  difference ',F5.1,' sigma')");
const Format f_sin_theta("('Reflection no. ',I5,2X,3I4,' has sin(theta) > 1')");
const Format f_cell("(1X,'******',I8,' ****',3X,'Cell : ',3(F7.3,1X),3(F6.2,1X))");
const Format f_matrix_first("(' Rec. matrix : ',3F12.6)");
const Format f_matrix_row("(15X,3F12.6)");
const Format f_count("(1X,I6,A)");
const Format f_background_count("(5X,I6,A)");

// Which of the three forms the standards option gives, in words.
const char* standards_text(char option) {
  // The letters are those take_standard acts on; 'd' falls to the default here.
  switch (option) {
  case 's': return "Scaling on standards, then leaving them out";
  case 'r': return "Scaling on standards and retaining them";
  case 'n': return "Treating standards as normal data (no scaling)";
  default: return "Deleting standards (no scaling)";
  }
}

// Cuts as well as pads: a title of 70 characters comes back as its first 60, so the result always
// has exactly the given width.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The start of line `number` (1-based, as HklRecordReader counts lines: each ends with its LF) in `text`.
std::size_t start_of_line(const std::string& text, long number) {
  std::size_t at = 0;
  for (long n = 1; n < number && at != std::string::npos; ++n) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text.size() : at;
}

}  // namespace

// Cuts an existing reflection file in two around its end record, so that finish can put the new
// records between head and tail. The end record itself is in neither part, because finish writes a
// new one.
AppendedFile split_for_appending(const std::string& text, const std::string& name) {
  AppendedFile f;
  // The reading only looks for where the data end: the file is kept as it stands, and its own readers
  // tell of it.
  HklReadOptions quiet;
  quiet.tell = false;
  std::istringstream in(text);
  HklRecordReader reader(in, name, text.size(), quiet);
  for (HklRecord record; reader.next(record) == HklLine::record;) {}
  f.line_end = std::string(reader.line_end());
  // The loop stopped on the end record, so the reader's line number is that of the end record, and
  // head takes everything before it.
  if (reader.end_record_seen()) {
    const std::size_t at = start_of_line(text, reader.line_number());
    const std::size_t end = text.find('\n', at);
    f.head = text.substr(0, at);
    // Whatever follows the end record, such as further text kept there, is carried over unchanged.
    // If the end record is the last line without a line end, tail stays empty.
    if (end != std::string::npos) f.tail = text.substr(end + 1);
    return f;
  }
  // No end record: the new records follow the last line that is not blank.
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  // A text with nothing but blanks leaves head and tail empty, and the result is as for a new
  // file.
  if (last == std::string::npos) return f;
  const std::size_t end = text.find('\n', last);
  // A last record without its line end gets one, otherwise the first new record would run on in
  // the same line. Blank lines after the last record are dropped.
  f.head = end == std::string::npos ? text + f.line_end : text.substr(0, end + 1);
  return f;
}

namespace {

// Empty text stays empty, so a new file does not begin with a blank line; any other text is closed
// so that appended lines start on their own.
std::string with_line_end(std::string text) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// One reflection on its way through the run. Intensity and sigma start as the net count times the
// intensity factor and are then changed in place by the decay scale, the negative option and the
// Renninger step.
struct Current {
  int h = 0, k = 0, l = 0;
  double intensity = 0, sigma = 0, psi = 0;
  int sequence = 0;
  long time = 0;
  double theta = 0, phi = 0, kappa = 0;  // of the angle record
};

// The state of one reduction, driven by the order of the records: an orientation has to come
// before the reflections that use its matrix, wavelength and attenuator, and standards scale only
// what comes after them. It keeps references to the options and the context, which must outlive
// it. run moves the result out, so an object serves for one run.
class Run {
 public:
  // correction_ is a copy of the option because the answer to the background dialog can switch it
  // off for the rest of the run.
  Run(const Options& o, const Context& c) : o_(o), c_(c), correction_(o.bad_background) {}

  Result run(const Cad4Data& data, const Previous& previous) {
    if (o_.overwrite == 'n') {
      earlier_ = split_for_appending(previous.hkl, c_.output_name);
      r_.unc = with_line_end(previous.unc);
      r_.st = with_line_end(previous.st);
    }
    // A file holding only a line end counts as empty, so the new lines do not follow a blank one.
    if (r_.unc == "\n") r_.unc.clear();
    if (r_.st == "\n") r_.st.clear();
    head();
    // The type of the record picks the overload of take, so a new record type in the variant needs
    // its own overload to compile.
    for (const Cad4Record& record : data.records) std::visit([this](const auto& x) { take(x); }, record);
    finish();
    return std::move(r_);
  }

 private:
  // Listing and screen.
  void list(std::string line) { (r_.listing += line) += '\n'; }
  // Screen lines appear only in an interactive run with a callback set. The listing gets its lines
  // in every run, which is why the two are written separately.
  void screen(std::string_view line) {
    if (c_.interactive && c_.screen) c_.screen(line);
  }
  void both(const std::string& line) {
    screen(line);
    list(line);
  }

  void head() {
    list(" ************************");
    list(" *****XCAD4*(011096)*****");
    list(" ************************");
    const std::string title = " " + padded(c_.job_title, 60);
    list(title);
    for (const char* star : {" ************************", " *****XCAD4*(011096)*****", " ************************"})
      screen(star);
    screen(" ");
    screen(title);
    screen(" ");
    list(" ");
    list(" Data input         : " + padded(c_.data_name, 40));
    list(" Data output        : " + padded(c_.output_name, 40));
    list(" List output        : xcad4.lst");
    if (o_.output_form == 'd') list(" Output of direction cosines for absorption correction");
    list(std::string(" ") + standards_text(o_.standards));
    if (o_.negative == 'y') list(" Set negative/zero intensities to FACTOR*sigma(I)");
    if (o_.renninger == 'y') list(" Correct for Renninger or merge 2 psi-measurments.");
    if (o_.cutoff > 0.000001) list(formatted(Format("(1X,' Cut-off angle : ',F5.1)"), o_.cutoff));
  }

  void take(const Cad4Shell& s) {
    ++r_.counters.shells;
    // Each shell overwrites the scan mode, so the one named in the CIF is that of the last shell.
    r_.scan_mode = s.scan_mode();
    const std::string shell_line =
        std::string(30, ' ') + ">>>>>>Shell No. " + formatted(Format("(I2)"), r_.counters.shells) + " <<<<<<";
    const std::string scan = std::string(" ") + "    Scan-type: " + s.scan_type + "                  scan-angle: (" +
                             s.scan_a + " + " + s.scan_b;
    const std::string lines[] = {" Prescan-limit: sigma= " + s.sigma_limit + " I   sigma-option: " + s.sigma_option,
                                 " Prescan-speed: " + s.speed + "                      T max:" + s.time + " sec",
                                 "  Theta-limits: " + s.theta_low + " < theta < " + s.theta_high,
                                 "             h:" + s.limits[0] + " -> " + s.limits[1] + "     k:" + s.limits[2] +
                                     " -> " + s.limits[3] + "      l:" + s.limits[4] + " -> " + s.limits[5]};
    both("");
    both(shell_line);
    both("");
    // The same line in two spellings: the screen gets "theta" in plain letters, the listing the
    // Greek character.
    screen(scan + " tan(theta) )degrees");
    list(scan + " tan \u0398 ) degrees");
    for (const std::string& line : lines) both(line);
    both("");
  }

  // The longest interval of the timing records is the one the CIF gives, in minutes.
  void take(const Cad4Timing& t) { r_.interval_minutes = std::max(r_.interval_minutes, t.seconds / 60); }

  void take(const Cad4StandardsList& s) {
    r_.intensity_standards = std::max(r_.intensity_standards, s.intensity_controls);
  }

  void matrix_block() {
    list(formatted(f_matrix_first, el(ub_, 1, 1), el(ub_, 1, 2), el(ub_, 1, 3)));
    list(formatted(f_matrix_row, el(ub_, 2, 1), el(ub_, 2, 2), el(ub_, 2, 3)));
    list(formatted(f_matrix_row, el(ub_, 3, 1), el(ub_, 3, 2), el(ub_, 3, 3)));
    list("");
  }

  std::string cell_line() const {
    const xtalmath::UnitCell& c = r_.cell;
    return formatted(f_cell, r_.counters.reflections, c.a(), c.b(), c.c(), c.alpha(), c.beta(), c.gamma());
  }

  // Each orientation replaces the matrix, attenuator, half wavelength and cell for the reflections
  // that follow. The reported wavelength, the radiation, the matrix file and the polarisation come
  // from the first one only.
  void take(const Cad4Orientation& o) {
    ub_ = o.ub;
    attenuator_ = o_.use_file_attenuator ? o.attenuator : o_.attenuator;
    r_.cell = xtalmath::cell_from_ub(ub_);
    // Half of the mean wavelength in which lambda1 counts twice. For 0.70930 and 0.71359 the sum
    // is 2.13219, which gives 0.35537 here and 0.71073 as the mean.
    half_lambda_ = (2 * o.lambda1 + o.lambda2) / 6;
    if (!r_.oriented) {
      r_.oriented = true;
      // The monochromator's 2theta in degrees. A half wavelength of 0.35537 gives a cosine of
      // 0.97755 and so about 12.2 degrees.
      monochromator_ = std::acos(1 - 0.177788 * half_lambda_ * half_lambda_) / deg;
      // The tube whose K-alpha doublet the data file's two wavelengths are (Ag as well as Mo below 1 A).
      const std::string_view anode = xtalmath::anode_of_wavelength((2 * o.lambda1 + o.lambda2) / 3);
      // A wavelength that fits no known anode gives "?", which cif() then writes bare, without the
      // "k\a" that follows an element.
      radiation_ = anode.empty() ? std::string("?") : std::string(anode);
      r_.wavelength = (2 * o.lambda1 + o.lambda2) / 3;
      screen(" ");
      list(" Radiation         : " + radiation_ +
           ",  lambda, lambda1, lambda2 : " + formatted(Format("(3F8.5)"), 2 * half_lambda_, o.lambda1, o.lambda2));
      const std::string attenuation = formatted(Format("(' Attenuation factor : ',F5.2)"), attenuator_);
      const std::string mono = formatted(Format("(' Monochromator angle : ',F4.1)"), monochromator_);
      list(attenuation);
      screen(" Radiation : " + padded(radiation_, 4));
      screen(attenuation);
      screen(mono);
      screen("");
      list(mono);
      list("");
      matrix_block();
      // An ordinary run gives the matrix a file of its own, headed by the wavelength. An
      // extraction puts it in the reflection text instead, and this must happen before the first
      // reflection is added there.
      if (c_.extraction == Extraction::none) {
        r_.omx = formatted(Format("(F10.5)"), r_.wavelength) + "\n";
        for (int i = 1; i <= 3; ++i)
          r_.omx += formatted(Format("(3F12.6)"), el(ub_, i, 1), el(ub_, i, 2), el(ub_, i, 3)) + "\n";
      } else {
        // The absorption corrections take UB from the head of their reflection file.
        for (int i = 1; i <= 3; ++i)
          r_.hkl += formatted(Format("(3F10.6)"), el(ub_, i, 1), el(ub_, i, 2), el(ub_, i, 3));
        r_.hkl += "\n";
      }
      const double c = std::cos(monochromator_ * deg);
      // The same expression as polarisation_constant, taken from the angle just stored. A cosine
      // of 0.97755 gives about 0.983; a cosine of 1, no polarisation by the monochromator, gives
      // 1.
      polarisation_ = c / (c + 1) + c * c / (c * c + 1);
    }
    both(cell_line());
  }

  // One reflection with its angles, steps in the order of the diffractometer's own reduction.
  void take(const Cad4Reflection& m) {
    Counters& n = r_.counters;
    // The number counts every reflection read, also those dropped later, so the numbers in the
    // listing follow the data file and may have gaps in the output.
    const int sequence = ++n.reflections;
    // The flags are only counted. A flagged reflection goes on through the same tests as any
    // other.
    if (m.flag1 == 'D') ++n.deviated;
    if (m.flag1 == 'C') ++n.collision;
    if (m.flag1 == 'X') ++n.chi_too_large;
    if (m.flag3 == 'W') ++n.prescan_only;
    if (m.flag3 == 'S') ++n.count_loss;
    if (m.flag3 == 'T') ++n.too_strong;
    // A negative npi marks a measurement with the attenuator in; intensity_factor multiplies by
    // the attenuator for the same sign.
    if (m.npi < 0) {
      both(formatted(f_attenuator, sequence, m.h, m.k, m.l));
      ++n.attenuated;
    }
    const bool standard = m.standard == 'I';
    // The index and theta ranges leave out the standards. They are taken before the tests below,
    // so a reflection rejected later still widens them.
    if (!standard) {
      hmin_ = std::min(hmin_, m.h), hmax_ = std::max(hmax_, m.h);
      kmin_ = std::min(kmin_, m.k), kmax_ = std::max(kmax_, m.k);
      lmin_ = std::min(lmin_, m.l), lmax_ = std::max(lmax_, m.l);
      theta_min_ = std::min(theta_min_, std::abs(m.theta));
      theta_max_ = std::max(theta_max_, std::abs(m.theta));
    }
    if (shadowed(m.theta, m.omega, m.kappa, o_.cutoff)) {
      ++n.shadowed;
      report(sequence, m, m.bl, m.p, m.br, " : ** abgeschattet ** ");
      return;
    }
    // Copies, because the background step may change the counts while the record itself is
    // constant.
    long bl = m.bl, p = m.p, br = m.br;
    if (!background(sequence, m, bl, p, br)) return;
    // intensity_factor divides by the magnitude of npi, so a zero must not get past this line.
    if (m.npi == 0) return;
    const double f = intensity_factor(m.theta, m.npi, attenuator_, polarisation_);
    // The two backgrounds count double in the net and therefore fourfold in the variance. With bl
    // 20, br 30 and p 500 the net is 500 - 100 = 400 and sigma is sqrt(500 + 200) = 26.5, both
    // then multiplied by f.
    Current cur{m.h,
                m.k,
                m.l,
                (p - 2.0 * (bl + br)) * f,
                std::sqrt(static_cast<double>(p + 4 * (bl + br))) * f,
                m.psi,
                sequence,
                m.time,
                m.theta,
                m.phi,
                m.kappa};
    if (standard) {
      if (!take_standard(cur)) return;
    } else if (group_count_ > 0) {
      // The first reflection after a run of standards that reaches this point closes their group
      // and has its line printed.
      close_group();
    }
    // This comes after take_standard, so a retained standard is already scaled with the value it
    // has just helped to set.
    cur.intensity *= scale_;
    cur.sigma *= scale_;
    if (cur.intensity <= 0) {
      ++n.zero_or_negative;
      // The replacement uses the scaled sigma, so it is on the same scale as the other
      // intensities.
      if (o_.negative == 'y') cur.intensity = std::abs(o_.factor * cur.sigma);
    }
    // State 0 means a reflection is held back. Only then is there something to compare with;
    // output() decides afterwards from the state left here.
    if (o_.renninger == 'y' && state_ == 0) renninger(cur);
    output(cur);
  }

  void report(int sequence, const Cad4Reflection& m, long bl, long p, long br, const char* text) {
    both(formatted(f_reflection_line, sequence, m.h, m.k, m.l, bl, p, br, text));
  }
  void report_text(const char* text) { both(std::string(" ") + text); }

  // The background test; false when the reflection is rejected.
  bool background(int sequence, const Cad4Reflection& m, long& bl, long& p, long& br) {
    Counters& n = r_.counters;
    // A background of zero on either side rejects the reflection whatever the correction option
    // says.
    if (std::min(bl, br) == 0) {
      ++n.removed;
      ++n.bad_background;
      report(sequence, m, bl, p, br, " : bad background ");
      report_text("        rejected !!");
      return false;
    }
    if (!bad_background(bl, p, br)) return true;
    report(sequence, m, bl, p, br, " : bad background ");
    ++n.bad_background;
    // Without correction the reflection is reported and counted as bad but goes on with its counts
    // unchanged.
    if (correction_ == 'n') return true;
    // Answering 'g' ends the questions and leaves the last action in force. After 'e' for one
    // reflection and 'g' for the next, this and all later bad backgrounds are equalised; 'g' as
    // the first answer leaves the initial 'n'.
    if (choice_ != 'g') {
      if (!c_.automatic && c_.ask_background) {
        char choice = choice_ == ' ' ? 'n' : choice_;
        const BackgroundQuestion q{m.h, m.k, m.l, bl, p, br, showings_};
        ++showings_;
        // Any answer but 1 switches the correction off for the rest of the run, and the reflection
        // in question stays as measured.
        if (c_.ask_background(q, choice) != 1) {
          correction_ = 'n';
          return true;
        }
        choice_ = choice;
      }
      if (choice_ != 'g') action_ = choice_;
    }
    switch (action_) {
    case 'r':
      ++n.removed;
      report_text("        rejected !!");
      return false;
    case 'e':
      // Both sides take the lower count. With bl 20, br 90 and p 500 the net rises from 280 to
      // 420.
      bl = br = std::min(bl, br);
      report(sequence, m, bl, p, br, " corrected (equal)");
      ++n.equalised;
      return true;
    case 'a':
      // The difference goes to the peak first, since the next line makes the two sides equal and
      // would leave nothing to add. With bl 20, br 90 and p 500 the peak becomes 570 and the net
      // 490.
      p += std::abs(br - bl);
      bl = br = std::min(bl, br);
      ++n.added;
      report(sequence, m, bl, p, br, " corrected (equal,add)");
      return true;
    default:
      screen("        not corrected");
      list("         not corrected");
      return true;
    }
  }

  // A standard: its line in the standards file and the decay scale; false when it goes no further.
  bool take_standard(const Current& cur) {
    ++r_.counters.standards;
    // The group is named by the number of its first standard, so this is set before the count
    // leaves zero.
    if (group_count_ == 0) group_first_ = cur.sequence;
    ++group_count_;
    // At most ten members are remembered for printing, while group_count_ goes on counting and
    // tells take() that a group is open.
    if (group_.size() < 10 && group_count_ <= 10) group_.push_back(cur);
    auto standards_line = [&] {
      // The intensity here has not been multiplied by the decay scale yet, so the standards file
      // shows the decay itself.
      const std::string line = formatted(f_st, cur.h, cur.k, cur.l, cur.intensity, cur.sigma, cur.sequence, cur.time);
      // Its line is told and left out of the standards file; the decay scale still takes the standard.
      if (line.find('*') != std::string::npos)
        both(formatted(f_too_large, cur.h, cur.k, cur.l));
      else
        r_.st += line + "\n";
    };
    switch (o_.standards) {
    case 'n': standards_line(); return true;
    case 'd': standards_line(); return false;
    default: break;
    }
    // The intensity is a divisor below and, at a first appearance, becomes the reference. Near
    // zero it is useless for both, so such a standard is dropped even when standards are retained.
    if (cur.intensity < 0.001) return false;
    auto it = std::find_if(table_.begin(), table_.end(),
                           [&](const Standard& s) { return s.h == cur.h && s.k == cur.k && s.l == cur.l; });
    if (it != table_.end()) {
      const double j = static_cast<double>(it - table_.begin()) + 1;
      // A running mean weighted by the standard's place in the table. The first one sets the scale
      // anew: 1000 at the start and 950 now give 1.0526. The second, 500 against 490, gives
      // 1.0204, and the scale becomes (1.0526 + 1.0204) / 2 = 1.0365. Measured in table order, the
      // standards thus give the plain mean of their ratios.
      scale_ = ((j - 1) * scale_ + it->i0 / cur.intensity) / j;
      r_.scale_min = std::min(r_.scale_min, scale_);
      r_.scale_max = std::max(r_.scale_max, scale_);
    } else {
      // A standard seen for the first time only sets its reference and leaves the scale alone. The
      // table takes 100; a further new one is dropped.
      if (table_.size() == 100) return false;
      table_.push_back({cur.h, cur.k, cur.l, cur.intensity});
    }
    standards_line();
    return o_.standards == 'r';
  }

  // Prints the group of standards just passed, up to three members on the screen and four in the
  // listing, and readies the counters for the next group.
  void close_group() {
    static const Format member("(3I4,F10.2)");
    std::string on_screen = " " + std::string(5, ' ');
    std::string in_listing = " " + std::string(5, ' ') + formatted(Format("(I5)"), group_first_) + " ";
    for (std::size_t i = 0; i < group_.size(); ++i) {
      const Current& g = group_[i];
      const std::string text = formatted(member, g.h, g.k, g.l, g.intensity);
      if (i < 3) on_screen += text + (i == 0 ? "    " : (i == 1 ? "   " : ""));
      if (i < 4) in_listing += text + "    ";
    }
    if (o_.standards == 's' || o_.standards == 'r') {
      // Decay is the inverse of the scale: a scale of 1.0365 means the standards have fallen to
      // 0.9648 of their first intensity.
      on_screen += formatted(Format("(' *** ',I5,' : decay = ',F7.4)"), group_first_, 1 / scale_);
      in_listing += formatted(Format("(' *** : decay = ',F7.4)"), 1 / scale_);
    }
    screen(on_screen);
    list(in_listing);
    // Each closed group replaces the one before, so the CIF lists the standards of the last one
    // closed.
    r_.standards_group.clear();
    for (const Current& g : group_) r_.standards_group.push_back({g.h, g.k, g.l});
    group_.clear();
    group_count_ = 0;
  }

  // Compares a reflection with the one held back. State 2 is set first and stays when the two do
  // not pair; state 1 tells output() that cur now stands for both and the held line is not to be
  // written.
  void renninger(Current& cur) {
    state_ = 2;
    // A pair needs the same indices at a different psi. A repeat at the same psi is treated as
    // another reflection.
    if (held_.h != cur.h || held_.k != cur.k || held_.l != cur.l || std::abs(cur.psi - held_.psi) <= 0) return;
    state_ = 1;
    const double d = std::abs(cur.intensity - held_.intensity);
    // Up to five times the larger sigma the two are averaged. 100 with sigma 4 and 110 with sigma
    // 5 differ by 10, below 25, and become 105 with sigma 4.5 / 1.414 = 3.18.
    double s = 5 * std::max(cur.sigma, held_.sigma);
    if (s > d) {
      cur.intensity = (held_.intensity + cur.intensity) / 2;
      cur.sigma = ((held_.sigma + cur.sigma) / 2) / 1.4142135;
      ++r_.counters.merged;
      return;
    }
    // Two zero sigmas would otherwise divide by zero in the next step.
    if (s == 0) s = 0.1;
    // As s is five times the larger sigma, this is the difference in units of that sigma: 100 and
    // 160 with sigmas 4 and 5 give 5 * 60 / 25 = 12.
    const double r = 5 * d / s;
    screen(formatted(f_renninger_screen, cur.sequence, cur.h, cur.k, cur.l, held_.intensity, held_.sigma, cur.intensity,
                     cur.sigma));
    list(formatted(f_renninger_listing, cur.sequence, cur.h, cur.k, cur.l, held_.intensity, held_.sigma, cur.intensity,
                   cur.sigma, r));
    // When the two disagree, the weaker measurement is kept with its own sigma and psi, and the
    // stronger one is taken to be raised by the Renninger effect.
    cur.intensity = std::min(cur.intensity, held_.intensity);
    if (cur.intensity == held_.intensity) {
      cur.sigma = held_.sigma;
      cur.psi = held_.psi;
    }
    ++r_.counters.renninger_corrected;
  }

  // The output step: direct write, hold for the pairing, or rejection.
  void output(const Current& cur) {
    std::array<double, 6> cosines{};
    if (o_.output_form == 'd' && !direction_cosines(ub_, half_lambda_, cur.h, cur.k, cur.l, cur.psi, cosines)) {
      list(formatted(f_sin_theta, cur.sequence, cur.h, cur.k, cur.l));
      return;
    }
    // A negative number has one digit less in F8.2: -9999.99 already fills the eight columns.
    if (cur.intensity <= -9999.0) {
      both("");
      both(formatted(f_intensity, cur.h, cur.k, cur.l));
      both("");
      ++r_.counters.rejected;
      return;
    }
    // An extraction writes one line for each reflection straight away, with no .unc line and no
    // holding back for a pair.
    if (c_.extraction != Extraction::none) {
      const std::string line = extraction_line(cur);
      if (!fits(cur, {line})) return;
      r_.hkl += line + "\n";
      ++r_.counters.written;
      state_ = 3;
      return;
    }
    // The lines are made before any is added, so that a number too wide for one of them stops the
    // reflection before it reaches the first file.
    const std::string line = hkl_line(cur, cosines);
    const std::string unc = unc_line(cur, cosines);
    if (!fits(cur, {line, unc, o_.rudod_file ? rudod_line(cur) : std::string()})) return;
    // With the Renninger option a reflection that is not yet combined waits for its successor.
    // State 2 means the one held before found no partner, so it is written now and cur takes its
    // place. State 1 falls through and writes the combined reflection directly.
    if (o_.renninger == 'y' && state_ != 1) {
      if (state_ == 2) write_held();
      held_line_ = line;
      held_ = cur;
      held_cosines_ = cosines;
      state_ = 0;
      return;
    }
    r_.hkl += line + "\n";
    ++r_.counters.written;
    r_.unc += unc + "\n";
    if (o_.rudod_file) camelin(cur);
    state_ = 3;
  }

  // A field too narrow for its number is written as asterisks, which no program reads: a reflection whose
  // lines would hold them is left out, told and counted, as one below -9999 is.
  bool fits(const Current& cur, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines)
      if (line.find('*') != std::string_view::npos) {
        both("");
        both(formatted(f_too_large, cur.h, cur.k, cur.l));
        both("");
        ++r_.counters.too_large;
        return false;
      }
    return true;
  }

  // The .unc line: the intensity without the decay scale.
  std::string unc_line(const Current& cur, const std::array<double, 6>& c) const {
    // Dividing takes out the scale that take() multiplied in. The batch has a single column in
    // this file, so batch 12 is written as 2.
    const double s = scale_;
    if (o_.output_form == 'd')
      return formatted(f_unc_cosines, cur.h, cur.k, cur.l, cur.intensity / s, cur.sigma / s, o_.batch % 10, cur.time,
                       cur.sequence, c[0], c[1], c[2], c[3], c[4], c[5]);
    return formatted(f_unc, cur.h, cur.k, cur.l, cur.intensity / s, cur.sigma / s, o_.batch % 10, cur.time,
                     cur.sequence);
  }

  // The line is written as it was formatted when the reflection was put aside, so a scale that
  // changed since then does not affect it.
  void write_held() {
    r_.hkl += held_line_ + "\n";
    ++r_.counters.written;
    if (o_.rudod_file && o_.output_form == 'd') camelin(held_);
  }

  std::string hkl_line(const Current& cur, const std::array<double, 6>& c) const {
    if (o_.output_form == 'd') {
      // Sigma is tested first because the middle form still gives it two decimals. An intensity of
      // 150000 with a sigma of 300 is written as "150000." and "300.00"; only a sigma above 99999
      // makes both lose their decimals.
      const Format& f = cur.sigma > 99999.0       ? f_hkl_cosines_wide
                        : cur.intensity > 99999.0 ? f_hkl_cosines_large
                                                  : f_hkl_cosines;
      return formatted(f, cur.h, cur.k, cur.l, cur.intensity, cur.sigma, o_.batch, c[0], c[1], c[2], c[3], c[4], c[5]);
    }
    // The plain file has one large form, so either value being too wide takes the decimals from
    // both.
    return formatted(std::max(cur.intensity, cur.sigma) > 99999.0 ? f_hkl_plain_large : f_hkl_plain, cur.h, cur.k,
                     cur.l, cur.intensity, cur.sigma, o_.batch);
  }

  // The lines for the two absorption corrections: the psi-scan line with psi, phi and kappa of the angle
  // record, or the RUDOD ODUZUV line.
  std::string extraction_line(const Current& cur) const {
    if (c_.extraction == Extraction::rudod) return rudod_line(cur);
    static const Format psi("(3I4,F8.2,3F8.3)"), psi_large("(3I4,F8.0,3F8.3)");
    return formatted(cur.intensity > 99999.0 ? psi_large : psi, cur.h, cur.k, cur.l, cur.intensity, cur.psi, cur.phi,
                     cur.kappa);
  }

  void camelin(const Current& cur) { r_.camelin += rudod_line(cur) + "\n"; }

  // The RUDOD ODUZUV line: 2theta of the angle record, the Eulerian angles of the setting turned by psi in
  // the order its reader takes them (omega, chi, phi), then psi.
  std::string rudod_line(const Current& cur) const {
    double theta = 0, omega = 0, phi = 0, chi = 0;
    int error = 0;
    ANGLE1(cur.h, cur.k, cur.l, ub_, 2 * half_lambda_, cur.psi, theta, omega, phi, chi, error);
    return formatted(f_camelin, cur.h, cur.k, cur.l, 2 * cur.theta, omega, chi, phi, cur.psi, cur.intensity, cur.sigma);
  }

  void finish() {
    // The last reflection held back has no successor to release it, and it must precede the end
    // record.
    if (state_ == 0) write_held();
    if (o_.rudod_file) r_.camelin += " 999\n";
    switch (c_.extraction) {
    case Extraction::none:
      // The end record is a reflection 0 0 0. It always has the columns for the cosines, also when
      // the reflections above it have none.
      r_.hkl += formatted(f_hkl_cosines, 0, 0, 0, 0.0, 0.0, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0) + "\n";
      break;
    case Extraction::rudod: r_.hkl += " 999\n"; break;
    case Extraction::psi_scan: break;
    }
    // The new records and their end record take the place of the earlier end record, with the earlier
    // file's line ends; what followed it follows the new one.
    r_.hkl = earlier_.head + with_line_ends(r_.hkl, earlier_.line_end) + earlier_.tail;
    summary();
    cif();
    if (c_.interactive && !c_.automatic) {
      // Runs on the joined text, so an appended run is judged together with the reflections
      // already in the file.
      for (const std::string& line : absence_report(r_.hkl, c_.output_name, r_.absent)) both(line);
    }
    r_.scale = scale_;
  }

  void summary() {
    const Counters& n = r_.counters;
    if (r_.oriented) matrix_block();
    list(cell_line());
    const bool kept = o_.standards == 'n' || o_.standards == 'r';
    // Standards are taken off only when they were left out of the output. Of 1000 processed with 2
    // rejected, 1 too large and 60 standards, option 's' gives 937 and option 'r' 997.
    const int netto = n.reflections - n.rejected - n.too_large - (kept ? 0 : n.standards);
    both("");
    both(formatted(Format("(I6,' reflections processed,',' of which',I5,' were standards (',I6,' netto )')"),
                   n.reflections, n.standards, netto));
    auto count = [&](int value, const std::string& text) { both(formatted(f_count, value, text)); };
    count(n.zero_or_negative, " reflection(s) with zero or negative intensity");
    count(n.rejected, " reflection(s) rejected with intensity less than -9999.00");
    if (n.too_large != 0)
      count(n.too_large, " reflection(s) rejected with intensity too large for the reflection files");
    if (o_.renninger == 'y') {
      screen(formatted(f_count, n.renninger_corrected, " reflections corrected for Renninger effect"));
      list(formatted(f_count, n.renninger_corrected, " reflection(s) corrected for Renninger effect"));
      count(n.merged, " reflections merged");
    }
    count(n.deviated, " reflection(s) deviated from scan centre by more than DANG");
    count(n.collision, " reflection(s) not measured because collision predicted");
    count(n.chi_too_large, " reflection(s) not measured because chie > 100 deg");
    count(n.prescan_only, " reflection(s) measured on pre-scan only");
    count(n.count_loss, " reflection(s) with a count loss > 1%");
    count(n.too_strong, " reflection(s) with too strong intensities");
    count(n.bad_background, " reflection(s) with bad backgrounds");
    both(" bad background : abs(bl-br)>15.0*sqrt(bl+br)+0.03*(net-bl-br)");
    screen(formatted(f_background_count, n.removed, " removed"));
    list(formatted(f_background_count, n.removed, " rejected"));
    both(formatted(f_background_count, n.equalised, " bgl=bgr"));
    both(formatted(f_background_count, n.added, " difference to peak"));
    if (o_.cutoff > 0.000001) count(n.shadowed, " reflection(s) \"abgeschatted\" (removed)");
    if (n.attenuated != 0) count(n.attenuated, " reflection(s) measured with attenuator");
    // The largest scale belongs to the smallest decay value, hence the exchange: scales from 1.00
    // to 1.25 print as 0.8 < decay < 1.0.
    if (o_.standards == 's' || o_.standards == 'r')
      both(formatted(Format("(F8.4,' < decay <',F7.4)"), 1 / r_.scale_max, 1 / r_.scale_min));
    both("");
    both(formatted(Format("(' Theta ',F5.1,' - ',F5.1,' degrees')"), theta_min_, theta_max_));
    both("");
    const Format range("(' ',A1,'min = ',I4,2X,' ',A1,'max = ',I4)");
    both(formatted(range, "h", hmin_, "h", hmax_));
    both(formatted(range, "k", kmin_, "k", kmax_));
    both(formatted(range, "l", lmin_, "l", lmax_));
  }

  void cif() {
    std::string& c = r_.cif;
    auto line = [&](const std::string& text) { (c += text) += '\n'; };
    line(" ");
    line("data_" + c_.structure_name);
    line(" ");
    line("_audit_creation_method           'Orvex-Routine XCAD4'");
    // The context can fix the date; without one the current date is used.
    line("_audit_creation_date             " + padded(c_.date.empty() ? syskit::EDATE() : c_.date, 10));
    line("_diffrn_radiation_type           " + (radiation_ == "?" ? radiation_ : radiation_ + "k\\a"));
    line("_diffrn_radiation_monochromator  graphite");
    line("_diffrn_radiation_probe          x-ray");
    line("_diffrn_radiation_wavelength     " + formatted(Format("(F7.5)"), 2 * half_lambda_));
    line("_diffrn_source                   'Enraf Nonius FR590'");
    line("_diffrn_detector                 'scintillation LiI'");
    line("_diffrn_detector_dtime           1.195" + std::string(20, ' '));
    line("_diffrn_measurement_device       '\\k-geometry diffractometer'");
    // The attenuation factor in force decides which of the two instruments is named.
    if (attenuator_ > 14.0)
      line("_diffrn_measurement_device_type  'Enraf Nonius CAD4'");
    else
      line("_diffrn_measurement_device_type  'Enraf Nonius TurboCAD4' ");
    if (r_.scan_mode == 2)
      line("_diffrn_measurement_method       'non-profiled omega/2theta scans' ");
    else
      line("_diffrn_measurement_method       'non-profiled omega scans' ");
    line("_diffrn_standards_number        " + formatted(Format("(I2)"), r_.intensity_standards));
    if (r_.intensity_standards > 0) {
      for (const char* text : {"loop_", "_diffrn_standard_refln_index_h", "_diffrn_standard_refln_index_k",
                               "_diffrn_standard_refln_index_l"})
        line(text);
      // The number of controls comes from the header and the rows from the last closed group. The
      // smaller of the two keeps the index inside the group, which is empty if none was closed.
      const std::size_t rows = std::min(r_.standards_group.size(), static_cast<std::size_t>(r_.intensity_standards));
      for (std::size_t i = 0; i < rows; ++i) {
        const auto& s = r_.standards_group[i];
        line(formatted(Format("(3I5)"), s[0], s[1], s[2]));
      }
    }
    line("_diffrn_standards_interval_time " + formatted(Format("(I4)"), r_.interval_minutes));
    // A decay beyond the four columns (standards that grew a thousandfold) is given as unknown.
    const double decay = 100 - std::trunc(100 / scale_);
    // The loss in per cent, made whole by truncating: a scale of 1.0365 gives 100 - 96 = 4, and a
    // scale of 0.95 gives 100 - 105 = -5, a gain. The range is checked before the cast, so the
    // conversion to int stays defined.
    line("_diffrn_standards_decay_%      " +
         (decay >= -999 && decay <= 9999 ? formatted(Format("(I4)"), static_cast<int>(decay)) : std::string("   ?")));
    // Zero counts as not set, and the item is then left out.
    if (r_.scale_max != 0) line("_diffrn_standards_decay_corr_max" + formatted(Format("(F6.3)"), r_.scale_max));
    if (r_.scale_min != 0) line("_diffrn_standards_decay_corr_min" + formatted(Format("(F6.3)"), r_.scale_min));
    for (const char* text : {"_diffrn_orient_matrix_type", ";", "  x-axis points to radiation source",
                             "  the matrix is specified in reciprocal space", ";"})
      line(text);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        line("_diffrn_orient_matrix_UB_" + std::to_string(i + 1) + std::to_string(j + 1) + "    " +
             formatted(Format("(F10.6)"), el(ub_, i + 1, j + 1)));
    line("_computing_data_collection       'CAD4 Express (Enraf Nonius, 1994)' ");
    line("_computing_cell_refinement       'CAD4 Express (Enraf Nonius, 1994)' ");
    line("_computing_data_reduction        'XCAD4 (Harms & Wocadlo, 1995)'");
  }

  // i0 is the intensity at the first appearance, before any decay scale, and later measurements of
  // the same indices are compared with it.
  struct Standard {
    int h, k, l;
    double i0;
  };

  const Options& o_;
  const Context& c_;
  Result r_;
  AppendedFile earlier_;  // the reflection file added to; none when it is replaced
  Mat3 ub_{};
  double attenuator_ = 1.0, half_lambda_ = 0, monochromator_ = 0, polarisation_ = 1;
  std::string radiation_ = "Mo";
  // The limits start the wrong way round so that the first reflection sets both ends. They print
  // like this if no reflection other than a standard was read.
  int hmin_ = 999, hmax_ = -999, kmin_ = 999, kmax_ = -999, lmin_ = 999, lmax_ = -999;
  double theta_min_ = 100.0, theta_max_ = 0.0;
  // Standards.
  std::vector<Standard> table_;
  std::vector<Current> group_;
  int group_count_ = 0, group_first_ = 0;
  double scale_ = 1.0;
  // Bad backgrounds: the dialog's last choice and the action in force.
  char correction_, choice_ = ' ', action_ = 'n';
  int showings_ = 0;
  // Renninger pairing: 3 nothing held, 0 held, 1 combined, 2 another reflection.
  int state_ = 3;
  Current held_{999, 999, 999};
  std::array<double, 6> held_cosines_{};
  std::string held_line_;
};

}  // namespace

// The choices for a run without questions: reflections are added to an output that exists, and
// uneven backgrounds are kept uncorrected.
Options automatic_options(bool output_exists) {
  Options o;
  o.overwrite = output_exists ? 'n' : 'y';
  o.bad_background = 'n';
  return o;
}

// Works in memory alone and leaves the writing to the caller. The local copy of the options has to
// live until run returns, because Run only refers to it.
Result reduce(const Cad4Data& data, const Options& options, const Context& context, const Previous& previous) {
  Options o = options;
  Run run(o, context);
  Result r = run.run(data, previous);
  return r;
}

}  // namespace orvex::xcad4
