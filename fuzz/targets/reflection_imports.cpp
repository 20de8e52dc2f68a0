// The reflection imports into a new SHELX reflection file: Scalepack (.sca), UNIMERGE (import and export),
// Rigaku F2PLUS and the user's own column format, and the XD export's reading of the reflection file. The
// input's first byte chooses the reader; for the user's format the first two lines are the item list and
// the record format of the dialog.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/reflections/f2plus.hpp"
#include "orvex/reflections/scalepack_import.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "orvex/reflections/user_format.hpp"
#include "orvex/reflections/xd_file.hpp"

namespace {

// The imports write the next free import01.hkl ... import99.hkl: the folder is emptied of them each time.
void remove_imports(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("import")) std::filesystem::remove(entry.path());
}

std::string_view line_at(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  remove_imports(folder);
  orvex::UnimergeBatches batches;
  batches.from_file = choice & 8;
  batches.fixed = static_cast<int>(choice >> 4);
  switch (choice % 6) {
  case 0: orvex::import_scalepack(orvex_fuzz::write_input("fuzz.sca", text), folder); break;
  case 1: orvex::import_unimerge(orvex_fuzz::write_input("fuzz.unimerge", text), folder, batches); break;
  case 2: orvex::export_unimerge(orvex_fuzz::write_input("fuzz.hkl", text), folder / "fuzz.uni", batches); break;
  case 3:
    orvex::convert_f2plus(orvex_fuzz::write_input("f2plus.dat", text), folder / "f2plus.hkl",
                          folder / "f2plus.unimerge", [](double) {});
    break;
  case 4: {
    orvex::XdSettings settings;
    settings.code = "fuzz";
    settings.f_squared = choice & 8;
    orvex::write_xd_file(orvex_fuzz::write_input("fuzz.hkl", text), folder / "xd.hkl", settings);
    break;
  }
  default: {
    const orvex::UserItems items = orvex::parse_user_items(line_at(text));
    const orvex::UserRecordFormat format = orvex::normalise_user_format(line_at(text));
    if (!items.error.empty() || !format.error.empty()) break;
    orvex::import_user_format(orvex_fuzz::write_input("fuzz.dat", text), folder / "user.hkl", items, format,
                              choice & 8 ? 1.0 : 0.01, [](const std::string&) {});
    break;
  }
  }
  return 0;
}
