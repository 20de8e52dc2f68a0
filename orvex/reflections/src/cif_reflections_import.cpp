// Reflections of a CIF into a new SHELX reflection file (see cif_reflections_import.hpp).
#include "orvex/reflections/cif_reflections_import.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "cif_loop_rows.hpp"
#include "ciftbx/ciftbx.hpp"
#include "fortio/fortio.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "shelx_output.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

std::filesystem::path next_import_name(const std::filesystem::path& folder) {
  for (int n = 1; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "import%02d.hkl", n);
    if (!std::filesystem::exists(folder / name)) return folder / name;
  }
  return {};
}

namespace {

enum Column { h, k, l, f, f_sigma, f2, f2_sigma, columns };
constexpr std::string_view column_names[columns] = {"_refln_index_h",        "_refln_index_k", "_refln_index_l",
                                                    "_refln_F_meas",         "_refln_F_sigma", "_refln_F_squared_meas",
                                                    "_refln_F_squared_sigma"};

std::string toolbox_error(const std::filesystem::path& cif) {
  return cif.filename().string() + ", line " + std::to_string(ciftbx::ERRREC_()) + ": " + ciftbx::ERRMESS_();
}

// The _refln loop of the block: F mode when F is there, F squared otherwise.
bool convert_loop(const std::filesystem::path& cif, const std::string& block, ShelxOutput& out,
                  CifReflectionsResult& result) {
  CifLoopRows rows;
  std::string error;
  if (!rows.open(cif, block, column_names[h], column_names, error)) {
    result.error = error;
    return false;
  }
  const bool f_mode = rows.has(f);
  std::array<double, columns> v{};
  while (rows.next(v, error)) {
    const double data = f_mode ? v[f] : v[f2];
    if (std::isnan(v[h]) || std::isnan(v[k]) || std::isnan(v[l]) || std::isnan(data)) continue;  // unobserved
    int ih = 0, ik = 0, il = 0;
    if (!rows.whole_number(v, h, ih, error) || !rows.whole_number(v, k, ik, error) ||
        !rows.whole_number(v, l, il, error))
      break;
    if (std::abs(ih) + std::abs(ik) + std::abs(il) <= 0) continue;
    ++result.count;
    float i = 0, s = 0;
    if (f_mode) {
      const float fo = static_cast<float>(data);
      const float sf = std::isnan(v[f_sigma]) ? std::abs(fo) / 8 : static_cast<float>(v[f_sigma]);
      i = fo * fo;
      s = std::abs(2 * sf * fo);
    } else {
      i = static_cast<float>(data);
      s = std::isnan(v[f2_sigma]) ? std::abs(i) / 8 : static_cast<float>(v[f2_sigma]);
    }
    out.add(ih, ik, il, i, s, 1);
  }
  result.error = error;
  return error.empty();
}

// The reflection file that a published CIF carries as the text of _shelx_hkl_file.
bool convert_embedded(const std::filesystem::path& cif, ShelxOutput& out, CifReflectionsResult& result) {
  // The text field's lines, read as any reflection file is read.
  std::string text, line;
  while (ciftbx::CHAR_("_shelx_hkl_file", line)) {
    text.append(line).push_back('\n');
    if (!ciftbx::TEXT_()) break;
  }
  HklReadOptions options;
  options.fields = HklFields::batch;
  options.keeps_twin_groups = true;
  options.tell = false;  // the caller shows the notes in the box that reports the import
  std::istringstream in(text);
  HklRecordReader reader(in, cif.filename().string() + " (_shelx_hkl_file)", text.size(), options);
  // Every record is kept; but a line left out from among twin groups (HKLF 5) would break the group it stood
  // in, and such a file is refused.
  TwinGroups groups;
  try {
    for (HklRecord r; reader.next(r) == HklLine::record;) {
      if (groups.add(reader)) groups.close(true);
      ++result.count;
      out.add(r.h, r.k, r.l, static_cast<float>(r.intensity), static_cast<float>(r.sigma), r.batch);
    }
    groups.finish(reader);
  } catch (const fortio::Error& e) {
    result.error = e.what();
    return false;
  }
  result.left_out = reader.notes();
  result.twin_groups = groups.twinned();
  // A text cut short is no note of the box: it is told as for any reflection file.
  if (reader.ended_without_end_record()) report_missing_end_record(reader.name());
  if (result.count == 0) {
    // No file of an end record alone.
    result.error = "No reflections were read from " + reader.name();
    return false;
  }
  return true;
}

}  // namespace

CifReflectionsResult import_cif_reflections(const std::filesystem::path& cif, const std::filesystem::path& folder,
                                            const std::function<bool(std::string_view block)>& use_block) {
  CifReflectionsResult result;
  auto fail = [&](CifReflectionsOutcome outcome, std::string error) {
    result.outcome = outcome;
    result.error = std::move(error);
    result.count = 0;
    result.file.clear();
    ciftbx::PURGE_();
    return result;
  };
  ciftbx::CIFTBX_INIT();
  ciftbx::INIT_(21, 22, 23, 0);
  // A file that opens but does not read as CIF (cut inside a loop row, say) is the toolbox's to explain,
  // with its line; "cannot be opened" is kept for a file that cannot.
  const bool opened = ciftbx::OCIF_(cif.string());
  if (ciftbx::LSTOP_()) return fail(CifReflectionsOutcome::toolbox_error, toolbox_error(cif));
  if (!opened) return fail(CifReflectionsOutcome::not_opened, cif.string() + " cannot be opened");
  std::string block;
  for (;;) {
    const bool found = ciftbx::DATA_(" ");
    if (ciftbx::LSTOP_()) return fail(CifReflectionsOutcome::toolbox_error, toolbox_error(cif));
    if (!found) return fail(CifReflectionsOutcome::no_block, "No (more) data_ statement(s) found");
    block = std::string(xtalmath::trim(ciftbx::BLOC_()));
    if (use_block(block)) break;
  }
  const bool indices =
      ciftbx::TEST_("_refln_index_h") && ciftbx::TEST_("_refln_index_k") && ciftbx::TEST_("_refln_index_l");
  const bool loop = indices && (ciftbx::TEST_("_refln_F_meas") || ciftbx::TEST_("_refln_F_squared_meas"));
  const bool embedded = !loop && ciftbx::TEST_("_shelx_hkl_file");
  if (!loop && !embedded) return fail(CifReflectionsOutcome::no_data, " CIF file contains no reflection data !");
  result.file = next_import_name(folder);
  if (result.file.empty()) return fail(CifReflectionsOutcome::no_file_name, std::string(no_free_import_name));
  ShelxOutput out(result.file);
  if (!out.is_open()) return fail(CifReflectionsOutcome::failed, "Cannot write " + result.file.string());
  const bool read = loop ? convert_loop(cif, block, out, result) : convert_embedded(cif, out, result);
  if (!read) return fail(CifReflectionsOutcome::failed, result.error);
  std::string error;
  if (!out.finish(error)) return fail(CifReflectionsOutcome::failed, error);
  ciftbx::PURGE_();
  result.error = error;
  return result;
}

}  // namespace orvex
