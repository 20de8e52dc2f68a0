// The MERAK front end's readers: the binary raw and reduced records, a CAD4 or P4 data file converted to
// data_raw.merak, the instruction cards, the orientation file, faces.def and hklcond.dat of MERAK.MASTER.
// The input's first byte chooses the reader.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvex/reduction/merak.hpp"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::merak;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  try {
    switch (choice % 6) {
    case 0: shelx_text(read_reduced_records(text)); break;
    case 1: read_raw_records(text); break;
    case 2: {
      const auto input = orvex_fuzz::write_input("fuzz.dat", text);
      convert_cad4(input, folder / "data_raw.merak", folder / "cad4.omx");
      break;
    }
    case 3: {
      const auto input = orvex_fuzz::write_input("fuzz.p4t", text);
      convert_p4(input, folder / "data_raw.merak");
      break;
    }
    case 4: {
      // The instruction file, then the orientation file and faces.def after their marks.
      const auto [ins, rest] = orvex_fuzz::split_at_line(text, "%omx");
      const auto [omx, faces_text] = orvex_fuzz::split_at_line(rest, "%faces");
      MasterSetup setup = read_instruction_cards(lines_of(ins));
      if (const auto o = read_orientation_file(orvex_fuzz::write_input("fuzz.omx", omx))) {
        setup.wavelength = o->wavelength;
        setup.ub = o->ub;
      }
      const Faces faces = read_faces(lines_of(faces_text));
      CrystalFacts facts;
      facts.space_group = "P 21 21 21";
      facts.point_group = "222";
      master_text(setup, facts, faces, read_condition_lines(lines_of(faces_text)), "00:00:00", "01-Jan-26");
      break;
    }
    default: read_condition_lines(lines_of(text)); break;
    }
  } catch (const RecordError&) {
  } catch (const SetupError&) {}
  return 0;
}
