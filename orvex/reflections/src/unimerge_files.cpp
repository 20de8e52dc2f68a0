// UNIMERGE reflection files: export from and import into SHELX reflection files (see unimerge_files.hpp).
#include "orvex/reflections/unimerge_files.hpp"

#include <array>
#include <cmath>
#include <fstream>

#include "fortio/fortio.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "part_file.hpp"
#include "shelx_output.hpp"

namespace orvex {
namespace {

int batch_of(const UnimergeBatches& batches, int from_file) {
  const int batch = batches.from_file ? from_file : batches.fixed;
  return batch > 0 ? batch : 1;
}

std::string place(const std::filesystem::path& file, long line) {
  return file.filename().string() + ", line " + std::to_string(line);
}

}  // namespace

UnimergeConversion export_unimerge(const std::filesystem::path& shelx, const std::filesystem::path& target,
                                   const UnimergeBatches& batches) {
  UnimergeConversion result;
  result.file = target;
  std::ifstream in(shelx);
  if (!in) {
    result.error = shelx.string() + " cannot be opened";
    return result;
  }
  PartFile out(target);
  if (!out.is_open()) {
    result.error = out.error();
    return result;
  }
  HklReadOptions options;
  options.fields = HklFields::cosines;
  std::string line;
  long number = 0;
  int with_cosines = -1;  // decided by the first record
  bool end_record = false;
  HklRefusedRecords refused;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_blank_hkl_line(line)) continue;
    HklRecord r;
    if (!read_hkl_record(line, r, options)) {
      // Left out and named; the records after it are converted too.
      refused.add(line, options, shelx.string(), number);
      continue;
    }
    if (with_cosines < 0)
      with_cosines = std::abs(r.cosines[0]) + std::abs(r.cosines[1]) + std::abs(r.cosines[2]) > 0 ? 1 : 0;
    // The end record closes the data; what follows it (a program's notes) is no reflection.
    if ((end_record = r.is_end())) break;
    ++result.count;
    fortio::Record record(out.text());
    record << fortio::I(5) << r.h << r.k << r.l;
    // F10.2 holds -999999.99 to 9999999.99; every value a record holds fits F10.1.
    if (std::max(r.intensity, r.sigma) > 1e6 || std::min(r.intensity, r.sigma) < -999999.99)
      record << fortio::F(10, 1);
    else
      record << fortio::F(10, 2);
    record << r.intensity << r.sigma << fortio::I(5) << batch_of(batches, r.batch);
    if (with_cosines == 1)
      record << fortio::F(9, 5) << r.cosines[0] << r.cosines[2] << r.cosines[4] << r.cosines[1] << r.cosines[3]
             << r.cosines[5];
    out.line_done();
  }
  result.left_out = refused.lines();
  if (result.count == 0) {
    // Nothing to convert: the old export, if any, stays.
    result.error = "No reflections were read from " + shelx.filename().string();
    return result;
  }
  if (!end_record) report_missing_end_record(shelx.filename().string());
  result.written = out.commit();
  if (!result.written) result.error = out.error();
  return result;
}

UnimergeConversion import_unimerge(const std::filesystem::path& unimerge, const std::filesystem::path& folder,
                                   const UnimergeBatches& batches) {
  UnimergeConversion result;
  std::ifstream in(unimerge);
  if (!in) {
    result.error = unimerge.string() + " cannot be opened";
    return result;
  }
  ImportFile target = open_import_file(folder);
  result.file = target.name;
  if (!target.out) {
    result.error = target.error;
    return result;
  }
  ShelxOutput& out = *target.out;
  static const fortio::Format format("(3I5,2F10.2,I5,6F9.5)");
  std::string line;
  long number = 0;
  int with_cosines = -1;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int h = 0, k = 0, l = 0, batch = 0;
    double i = 0, s = 0;
    std::array<double, 6> c{};
    try {
      fortio::read(line, format, h, k, l, i, s, batch, c[0], c[1], c[2], c[3], c[4], c[5]);
    } catch (const fortio::Error& e) {
      result.error = place(unimerge, number) + ": not a UNIMERGE record (" + e.what() + ")";
      return result;
    }
    if (with_cosines < 0) with_cosines = std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]) > 0 ? 1 : 0;
    if (h == 0 && k == 0 && l == 0) continue;
    ++result.count;
    const int b = batch_of(batches, batch);
    const auto fi = static_cast<float>(i), fs = static_cast<float>(s);
    if (with_cosines == 1)
      out.add(h, k, l, fi, fs, b, {float(c[0]), float(c[3]), float(c[1]), float(c[4]), float(c[2]), float(c[5])});
    else
      out.add(h, k, l, fi, fs, b);
  }
  result.written = out.finish(result.error);
  return result;
}

}  // namespace orvex
