// The SHELX reflection file that an import writes: its records through the shared record writer and counted,
// the end record, and the file renamed into place only when complete.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "fortio/fortio.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "part_file.hpp"

namespace orvex {

class ShelxOutput {
 public:
  explicit ShelxOutput(const std::filesystem::path& target) : file_(target) {}
  bool is_open() const { return file_.is_open(); }
  // Why the file could not be made, with the system's reason.
  const std::string& error() const { return file_.error(); }

  void add(int h, int k, int l, float i, float s, int batch) {
    if (tally_.add(format_shelx_record(file_.text(), h, k, l, i, s, batch)) == RecordStatus::written) file_.line_done();
  }
  void add(int h, int k, int l, float i, float s, int batch, const std::array<float, 6>& cosines) {
    if (tally_.add(format_shelx_record(file_.text(), h, k, l, i, s, batch, cosines)) == RecordStatus::written)
      file_.line_done();
  }

  // Writes the end record and puts the file in place. False when it could not be written; error then says so,
  // and otherwise names the records that did not fit their columns (empty when all did).
  bool finish(std::string& error) {
    fortio::Record(file_.text()) << fortio::I(4) << 0 << 0 << 0 << fortio::F(8, 2) << 0.0 << 0.0;
    file_.line_done();
    if (!file_.commit()) {
      error = file_.error();
      return false;
    }
    error = tally_.not_written() > 0 ? tally_.summary(file_.target().filename().string()) : std::string();
    return true;
  }

 private:
  PartFile file_;
  RecordTally tally_;
};

// The file an import writes: the next free import name of the folder, opened. Without a free name
// the name is empty; without a file (no free name, or one that cannot be written) error says why.
struct ImportFile {
  std::filesystem::path name;
  std::unique_ptr<ShelxOutput> out;
  std::string error;
};

inline ImportFile open_import_file(const std::filesystem::path& folder) {
  ImportFile f;
  f.name = next_import_name(folder);
  if (f.name.empty()) {
    f.error = no_free_import_name;
    return f;
  }
  f.out = std::make_unique<ShelxOutput>(f.name);
  if (!f.out->is_open()) {
    f.error = f.out->error();
    f.out.reset();
  }
  return f;
}

}  // namespace orvex
