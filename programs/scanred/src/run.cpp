// One SCANRED run in a structure folder: every input is read and checked before anything is written.
#include <cmath>
#include <ctime>
#include <fstream>

#include "scanred/scanred.hpp"
#include "syskit/atomic_file.hpp"

namespace scanred {
namespace {

bool read_lines(const std::filesystem::path& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return true;
}

std::string trimmed(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

std::size_t run(const std::filesystem::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[16], day[16];
  std::strftime(when, sizeof when, "%H:%M:%S", &local);
  std::strftime(day, sizeof day, "%d-%m-%Y", &local);

  std::vector<std::string> lines;
  const auto master = folder / "MERAK.MASTER";
  const bool has_master = std::filesystem::exists(master);
  if (!read_lines(has_master ? master : folder / "scanred.dat", lines))
    throw InputError("CANNOT OPEN INSTRUCTION FILE");
  const std::size_t whole = lines.size();
  if (has_master) lines = section_after(lines, "SCANRED");
  Control c = read_instructions(lines, has_master ? "MERAK.MASTER" : "scanred.dat", whole - lines.size() + 1);
  c.run_time = when, c.run_date = day;

  std::vector<std::string> cond;
  read_lines(folder / "hklcond.dat", cond);  // a missing condition file means no conditions
  for (const std::string& l : cond) {
    c.condition_lines.push_back(l);
    c.conditions.push_back(condition_code(l));
  }
  const std::filesystem::path input = folder / trimmed(c.input_file), output = folder / trimmed(c.output_file);
  std::error_code same_error;
  // Writing over the input would lose the raw profiles.
  if (trimmed(c.output_file).empty() || std::filesystem::equivalent(input, output, same_error))
    throw InputError("OUTPUT REFLECTION FILE MUST DIFFER FROM THE INPUT FILE");
  const std::vector<ProfileRecord> records = read_profile_file(input);

  std::string corrected;
  std::vector<Result> results;
  for (const ProfileRecord& r : records) {
    if (!selected(c, r)) continue;
    const Result res = process_reflection(c, r);
    // Counts beyond what the sums hold give no number at all; nothing is written from them.
    if (!std::isfinite(res.y) || !std::isfinite(res.sig) || !std::isfinite(res.s) || !std::isfinite(res.w))
      throw InputError("REFLECTION FILE RECORD " + std::to_string(&r - records.data() + 1) +
                       " GIVES NO FINITE INTENSITY");
    corrected += corrected_record_bytes(r, res.y, res.sig);
    results.push_back(res);
  }
  syskit::write_file_atomic(output, corrected);
  syskit::write_file_atomic(folder / "scanred.lst", settings_listing(c) + output_listing(c, results));
  return results.size();
}

}  // namespace scanred
