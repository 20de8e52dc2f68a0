// The profile viewer's reader (HKL PROFILES): a CAD4 or P4 data file opened, probed and read reflection by
// reflection with what the window shows of each (plot, info table, readouts).
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reduction/profile_viewer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::profiles;
  const auto path = orvex_fuzz::write_input("fuzz.dat", data, size);
  ProfileFile file;
  std::string message;
  const FileKind kind = file.open(path, message);
  if (kind == FileKind::none) return 0;
  const SearchTarget target{2, 1, 0, 0};
  // Through the data twice, as the viewer goes round after its end (and no further: a file of a few
  // reflections would otherwise be read round and round for every input).
  int ends = 0;
  for (int n = 0; n < 2000; ++n) {
    ViewerReflection r;
    const ReadStatus status = file.next(r, message);
    if (status == ReadStatus::error && file.kind() == FileKind::none) break;
    if (status == ReadStatus::end && ++ends == 2) break;
    if (status != ReadStatus::read) {
      if (n > 1000) break;
      continue;
    }
    for (int mode = 1; mode <= 9; ++mode) wanted(static_cast<SearchMode>(mode), target, r);
    profile_plot(r, n % 2 == 0);
    reflection_info(r, kind);
    reflection_type(r);
    degrees_text(cursor_degrees(n % 700, 640, r.scan_width));
  }
  return 0;
}
