// UNIMERGE reflection files: export from and import into SHELX reflection files (see unimerge_files.hpp).
#include "orvex/reflections/unimerge_files.hpp"

#include <array>
#include <cmath>
#include <fstream>

#include "fortio/fortio.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "part_file.hpp"
#include "shelx_output.hpp"

namespace orvex {
namespace {

int batch_of(const UnimergeBatches& batches, int from_file) {
  return shelx_batch_of_unimerge(batches.from_file ? from_file : batches.fixed);
}

}  // namespace

UnimergeConversion export_unimerge(const std::filesystem::path& shelx, const std::filesystem::path& target,
                                   const UnimergeBatches& batches) {
  UnimergeConversion result;
  result.file = target;
  PartFile out(target);
  if (!out.is_open()) {
    result.error = out.error();
    return result;
  }
  HklReadOptions options;
  options.fields = HklFields::cosines;
  int with_cosines = -1;  // decided by the first record
  try {
    HklRecordReader in(shelx, options);
    // The end record closes the data; what follows it (a program's notes) is no reflection.
    for (HklRecord r; in.next(r) == HklLine::record;) {
      refuse_twin_components(in,
                             "a UNIMERGE record has no twin components (its batch number is a batch of the "
                             "measurement), so no UNIMERGE file was written");
      if (with_cosines < 0)
        with_cosines = std::abs(r.cosines[0]) + std::abs(r.cosines[1]) + std::abs(r.cosines[2]) > 0 ? 1 : 0;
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
    result.left_out = in.notes();
  } catch (const std::exception& e) {
    // A file of another layout, or one that stopped being readable: the old export, if any, stays.
    result.count = 0;
    result.error = e.what();
    return result;
  }
  if (result.count == 0) {
    // Nothing to convert: the old export, if any, stays.
    result.error = "No reflections were read from " + shelx.filename().string();
    return result;
  }
  result.written = out.commit();
  if (!result.written) result.error = out.error();
  return result;
}

UnimergeConversion import_unimerge(const std::filesystem::path& unimerge, const std::filesystem::path& folder,
                                   const UnimergeBatches& batches) {
  UnimergeConversion result;
  ImportFile target;
  HklReadOptions options;
  options.layout = ReflectionLayout::unimerge;
  int with_cosines = -1;
  try {
    HklRecordReader in(unimerge, options);
    HklRecord r;
    // A blank line, and a 0 0 0 record, are no reflections; the data end with the file.
    if (in.next(r) != HklLine::record) {
      result.left_out = in.notes();
      result.error = "No reflections were read from " + unimerge.filename().string();
      return result;
    }
    target = open_import_file(folder);
    result.file = target.name;
    if (!target.out) {
      result.error = target.error;
      return result;
    }
    do {
      if (with_cosines < 0)
        with_cosines = std::abs(r.cosines[0]) + std::abs(r.cosines[1]) + std::abs(r.cosines[2]) > 0 ? 1 : 0;
      ++result.count;
      const int b = batch_of(batches, r.batch);
      const auto fi = static_cast<float>(r.intensity), fs = static_cast<float>(r.sigma);
      const std::array<double, 6>& c = r.cosines;
      if (with_cosines == 1)
        target.out->add(r.h, r.k, r.l, fi, fs, b,
                        {float(c[0]), float(c[3]), float(c[1]), float(c[4]), float(c[2]), float(c[5])});
      else
        target.out->add(r.h, r.k, r.l, fi, fs, b);
    } while (in.next(r) == HklLine::record);
    result.left_out = in.notes();
  } catch (const std::exception& e) {
    // A file of another layout, or one that cannot be read: no import file is left.
    result.count = 0;
    result.written = false;
    result.error = e.what();
    return result;
  }
  ShelxOutput& out = *target.out;
  result.written = out.finish(result.error);
  return result;
}

}  // namespace orvex
