#include "orvex/reflections/xd_file.hpp"

#include <cstdio>
#include <fstream>

#include "free_fields.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"

namespace orvex {

int NCOREL(int z) {
  if (z <= 2) return 0;
  if (z <= 10) return 2;
  if (z <= 18) return 10;
  if (z <= 29) return 18;
  if (z <= 36) return 28;
  if (z <= 47) return 36;
  if (z <= 54) return 46;
  if (z <= 58) return 54;
  if (z <= 71) return z - 3;
  if (z <= 79) return 68;
  if (z <= 86) return 78;
  return 86;
}

namespace {

// The sum of UNIT x core electrons^2 over the model's SFAC types, S's divisor: 0 without atoms, SFAC types or
// core electrons.
long core_electron_sum(const StructureModel& model) {
  if (model.atom_count <= 0 || model.sfac_count <= 0) return 0;
  long sum = 0;
  for (int type = 0; type < model.sfac_count; ++type) {
    std::string symbol = model.sfac_names[type].substr(0, 2);
    if (symbol.find_first_not_of(' ') == std::string::npos) continue;  // a blank name looks up by number
    int z = 0;
    std::string name;
    ElementProperties properties;
    PROP_LOOKUP(symbol, z, name, properties);
    const long n = NCOREL(z);
    sum += static_cast<long>(model.unit_counts[type]) * n * n;
  }
  return sum;
}

}  // namespace

float CALCSUITABILITY() {
  int mode = 1;
  SXMDLIN(mode);
  const long sum = core_electron_sum(STRUCTURE_MODEL);
  if (sum == 0) return 0.0f;
  return static_cast<float>(F_GETCELLVOL() / static_cast<double>(sum));
}

std::string suitability_text() {
  int mode = 1;
  SXMDLIN(mode);
  const long sum = core_electron_sum(STRUCTURE_MODEL);
  if (sum == 0) return "0";
  // The volume is the only measured number in S: its s.u. is S's, in proportion.
  return value_with_su(F_GETCELLVOL() / static_cast<double>(sum), F_GETCELLVOLERROR() / static_cast<double>(sum), 2);
}

std::string xd_header(const XdSettings& settings) {
  std::string code = settings.code;
  code.erase(code.find_last_not_of(' ') + 1);
  return code + std::string(20, ' ') + (settings.f_squared ? "F^2" : "F  ") + "  NDAT  7";
}

std::string xd_reflection_line(int h, int k, int l, double intensity, double sigma, double dimension_mm) {
  char text[64];
  std::snprintf(text, sizeof text, "%5d%5d%5d%2d", h, k, l, 1);
  std::string line = text;
  detail::append_real_field(line, intensity, 12, 2);
  detail::append_real_field(line, sigma, 12, 2);
  detail::append_real_field(line, dimension_mm / 10.0, 8, 3);
  return line;
}

XdExport write_xd_file(const std::filesystem::path& source, const std::filesystem::path& target,
                       const XdSettings& settings) {
  XdExport result;
  try {
    // What the reading says goes into the one box that reports the export (left_out), not into one of its own.
    HklReadOptions options{HklFields::batch, true};
    options.tell = false;
    HklRecordReader in(source, options);
    syskit::AtomicWriter out(target);
    out << xd_header(settings) << '\n';
    for (HklRecord record; in.next(record) == HklLine::record;) {
      refuse_twin_components(in,
                             "an XD reflection file has no place for twin components, whose groups would become "
                             "reflections of their own");
      out << xd_reflection_line(record.h, record.k, record.l, record.intensity, record.sigma,
                                settings.mean_dimension_mm)
          << '\n';
      ++result.written;
    }
    result.left_out = in.notes();
    if (in.ended_without_end_record()) result.left_out.push_back(missing_end_record_text(in.name()));
    // A file with nothing to export leaves an earlier export as it was.
    if (result.written == 0) return XdExport{0, "No reflections were read from " + in.name(), result.left_out};
    out.commit();
  } catch (const std::exception& e) {
    return XdExport{0, e.what(), {}};
  }
  return result;
}

}  // namespace orvex
