// One SCANRED run in a structure folder: every input is read and checked before anything is written.
#include <cmath>
#include <ctime>
#include <fstream>
#include <optional>

#include "scanred/scanred.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"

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

std::vector<std::string> missing_instructions_lines() {
  return {"scanred is the background subtraction and Lorentz-polarisation correction of Orvex for",
          "the step-scan profiles of a serial diffractometer (the MERAK reduction of CAD4 data).",
          "It reads its instructions from the SCANRED section of merak.master, or from scanred.dat,",
          "in the folder it is started in. Orvex writes merak.master in the project's folder with",
          "Data > Serial Detectors > MERAK > MERAKINI; its SCANRED section is added there with",
          "Data > Serial Detectors > MERAK > Open MERAK.MASTER, and",
          "Data > Serial Detectors > MERAK > SCANRED starts scanred in that folder."};
}

std::size_t run(const std::filesystem::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[16], day[16];
  std::strftime(when, sizeof when, "%H:%M:%S", &local);
  std::strftime(day, sizeof day, "%d-%m-%Y", &local);

  // The MERAK front end writes merak.master; files named in other capitals by hand are found too.
  std::vector<std::string> lines;
  const std::optional<std::filesystem::path> master = syskit::resolve_case(folder / "merak.master");
  const std::optional<std::filesystem::path> found = master ? master : syskit::resolve_case(folder / "scanred.dat");
  if (!found)
    throw MissingInstructions("Cannot open the instruction file: neither merak.master nor scanred.dat is in " +
                              folder.string() + "; usage: scanred, in the folder of merak.master or scanred.dat");
  const std::filesystem::path& source = *found;
  if (!read_lines(source, lines)) throw InputError("Cannot open the instruction file " + source.string());
  const std::string name = source.filename().string();
  const std::size_t whole = lines.size();
  if (master) lines = section_after(lines, "SCANRED", name);
  Control c = read_instructions(lines, name, whole - lines.size() + 1);
  c.run_time = when, c.run_date = day;

  std::vector<std::string> cond;
  // A missing condition file means no conditions.
  if (const auto conditions = syskit::resolve_case(folder / "hklcond.dat")) read_lines(*conditions, cond);
  for (const std::string& l : cond) {
    c.condition_lines.push_back(l);
    c.conditions.push_back(condition_code(l));
  }
  // The instructions name the files as the front end wrote them; a name in other capitals finds them too.
  const std::filesystem::path named_input = folder / trimmed(c.input_file), output = folder / trimmed(c.output_file);
  const std::filesystem::path input = syskit::resolve_case(named_input).value_or(named_input);
  std::error_code same_error;
  // Writing over the input would lose the raw profiles.
  if (trimmed(c.output_file).empty() || std::filesystem::equivalent(input, output, same_error))
    throw InputError("The output reflection file must differ from the input file");
  const std::vector<ProfileRecord> records = read_profile_file(input);

  std::string corrected;
  std::vector<Result> results;
  for (const ProfileRecord& r : records) {
    if (!selected(c, r)) continue;
    const Result res = process_reflection(c, r);
    // Counts beyond what the sums hold give no number at all; nothing is written from them.
    if (!std::isfinite(res.y) || !std::isfinite(res.sig) || !std::isfinite(res.s) || !std::isfinite(res.w))
      throw InputError("Reflection file record " + std::to_string(&r - records.data() + 1) +
                       " gives no finite intensity");
    corrected += corrected_record_bytes(r, res.y, res.sig);
    results.push_back(res);
  }
  syskit::write_file_atomic(output, corrected);
  syskit::write_file_atomic(folder / "scanred.lst", settings_listing(c) + output_listing(c, results));
  return results.size();
}

}  // namespace scanred
