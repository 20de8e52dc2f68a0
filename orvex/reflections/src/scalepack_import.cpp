// A Scalepack .sca file into a new SHELX reflection file (see scalepack_import.hpp).
#include "orvex/reflections/scalepack_import.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "fortio/fortio.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/kappaccd_import.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "shelx_output.hpp"
#include "xtalmath/cell.hpp"

namespace orvex {
namespace {

// Two numbers standing anywhere from column `from` on (1-based), as wide as they need to be.
bool two_numbers(const std::string& line, std::size_t from, double& a, double& b) {
  // substr throws when it starts beyond the end of the line; an empty text makes the extraction
  // fail instead, and a short line gives false.
  std::istringstream in(from <= line.size() ? line.substr(from - 1) : std::string());
  return static_cast<bool>(in >> a >> b);
}

// A merged record holds I and sigma after the indices, and with anomalous data I- and sigma- beside them:
// two or four numbers. More are a line of another kind.
bool merged_values(const std::string& line, double& i, double& s) {
  std::istringstream in(line.size() > 12 ? line.substr(12) : std::string());
  std::vector<double> values;
  // The loop stops at the end of the text or at the first thing that is no number. Only the end
  // sets eof, so trailing words are refused while trailing blanks pass.
  for (double v = 0; in >> v;) values.push_back(v);
  if (!in.eof() || (values.size() != 2 && values.size() != 4)) return false;
  // Of four numbers only the first pair is handed on.
  i = values[0];
  s = values[1];
  return true;
}

// The stream with the number of the line last read, which failure messages quote. Whoever moves
// the stream must set line_number to match.
struct Reader {
  std::ifstream in;
  std::string path;
  long line_number = 0;
  bool next(std::string& line) {
    if (!std::getline(in, line)) return false;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
};

// Reads one reflection of two lines. False, with ended set, means the file stopped cleanly between
// reflections; anything malformed throws fortio::Error, including a first line without its second.
bool read_unmerged(Reader& r, int& h, int& k, int& l, int& batch, double& i, double& s, std::array<double, 3>& p,
                   std::array<double, 3>& q, bool& ended) {
  static const fortio::Format head("(6I4,I6)"), cosines("(6F9.5)");
  std::string a, b;
  ended = !r.next(a);
  if (ended) return false;
  int h2 = 0, k2 = 0, l2 = 0;
  // The second index triple is read only to reach the batch number behind it and is then dropped.
  fortio::read(a, head, h, k, l, h2, k2, l2, batch);
  if (!two_numbers(a, 38, i, s)) throw fortio::Error("no intensity and sigma");
  if (!r.next(b)) throw fortio::Error("the reflection's second line is missing");
  fortio::read(b, cosines, p[0], p[1], p[2], q[0], q[1], q[2]);
  return true;
}

}  // namespace

ScalepackImport import_scalepack(const std::filesystem::path& sca, const std::filesystem::path& folder) {
  ScalepackImport result;
  Reader r{std::ifstream(sca), sca.filename().string()};
  if (!r.in) {
    result.error = sca.string() + " cannot be opened";
    return result;
  }
  // Clears the count as well, so a failed import does not report the reflections it had passed
  // before the bad line.
  auto failure = [&](const std::string& why) {
    result.error = "Failure reading Scalepack file: " + r.path + ", line " + std::to_string(r.line_number) + ": " + why;
    result.count = 0;
    return result;
  };
  std::string line;
  // The first two header lines need only exist; the third must begin with the six cell parameters.
  for (int n = 0; n < 2; ++n)
    if (!r.next(line)) return failure("the file ends in its header");
  if (!r.next(line)) return failure("the file ends in its header");
  {
    std::istringstream text(line);
    std::array<double, 6> cell{};
    for (auto& v : cell)
      if (!(text >> v)) return failure("no cell");
    result.cell = xtalmath::UnitCell(cell);
  }
  // The kind: a first reflection that reads as the two lines of an unmerged file, else a merged one.
  const auto data_start = r.in.tellg();
  // Position and line number are kept together, because the trial read below uses up one or two
  // lines.
  const long data_line = r.line_number;
  {
    int h, k, l, batch;
    double i, s;
    std::array<double, 3> p{}, q{};
    bool ended = false;
    try {
      // A merged line that ends at column 28, for example, has no numbers from column 38 on, so
      // the trial throws and the kind becomes 1. Kind 0 means there was no line at all and leads
      // to the failure below.
      result.kind = read_unmerged(r, h, k, l, batch, i, s, p, q, ended) ? 2 : 0;
    } catch (const fortio::Error&) {
      result.kind = 1;
    }
    if (ended) return failure("no reflections");
  }
  // The trial may have run into the end of a short file, and seekg does nothing on a stream still
  // marked as failed.
  r.in.clear();
  r.in.seekg(data_start);
  r.line_number = data_line;

  const std::array<double, 6>& c = result.cell.parameters();
  // Lengths stay as they are and angles go in as cosines, after conversion from degrees: 120
  // becomes -0.5.
  xtalmath::Cell cosine_form{c[0],
                             c[1],
                             c[2],
                             std::cos(c[3] * 0.017453292519943295),
                             std::cos(c[4] * 0.017453292519943295),
                             std::cos(c[5] * 0.017453292519943295)};
  xtalmath::Cell rcell{};
  xtalmath::Mat3 g{}, gs{};
  double v = 0, vi = 0;
  // Fills rcell, g and gs once for the whole file; CHECKDIRCOS uses them for each unmerged
  // reflection.
  xtalmath::LIB1_AB(cosine_form, rcell, g, gs, v, vi);

  // Opened only after the header and the kind are settled, so a file refused earlier does not get
  // as far as an import name.
  ImportFile target = open_import_file(folder);
  result.file = target.name;
  if (!target.out) {
    result.error = target.error;
    return result;
  }
  ShelxOutput& out = *target.out;
  static const fortio::Format merged("(3I4)");
  for (;;) {
    int h = 0, k = 0, l = 0, batch = 1;
    double i = 0, s = 0;
    std::array<double, 3> p{}, q{};
    try {
      if (result.kind == 2) {
        bool ended = false;
        if (!read_unmerged(r, h, k, l, batch, i, s, p, q, ended)) break;
      } else {
        if (!r.next(line)) break;
        // Blank lines are tolerated in merged files only; in an unmerged one each line belongs to
        // a pair.
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        fortio::read(line, merged, h, k, l);
        if (!merged_values(line, i, s)) throw fortio::Error("not a merged reflection (h k l, I and sigma)");
      }
    } catch (const fortio::Error& e) {
      // Every reflection counts: a record that does not read is named rather than skipped unseen.
      result.file.clear();
      return failure(e.what());
    }
    // Indices 0 0 0 form the end record that finish writes, so such a record must not appear among
    // the data.
    if (h == 0 && k == 0 && l == 0) continue;
    ++result.count;
    const auto fi = static_cast<float>(i), fs = static_cast<float>(s);
    if (result.kind == 2) {
      // The components of p and q alternate here, while the input lists all of p before q.
      out.add(h, k, l, fi, fs, batch, {float(p[0]), float(q[0]), float(p[1]), float(q[1]), float(p[2]), float(q[2])});
      double dev1 = 0, dev2 = 0;
      CHECKDIRCOS(p, q, {h, k, l}, rcell, g, gs, dev1, dev2);
      // Each maximum is kept separately, so the two may come from different reflections.
      result.largest_vector_deviation = std::max(result.largest_vector_deviation, dev1);
      result.largest_theta_deviation = std::max(result.largest_theta_deviation, dev2);
    } else {
      out.add(h, k, l, fi, fs, 1);
    }
  }
  // error can be filled although the file was written: it then names records that did not fit
  // their columns, which count still includes.
  result.written = out.finish(result.error);
  return result;
}

}  // namespace orvex
