// The readers of the crystal's faces: faces.def as the Absorb menu reads it (with the polyhedron it
// encloses) and as PLATON's input takes its face cards, gaussian's face cards with its run over a
// reflection file, and FACEPREP's absorb.ins with the cell files beside it. The input's first byte chooses the reader;
// gaussian's reflection file follows a line "%hkl", FACEPREP's framesrv.ins and interact.log follow "%ins" and "%log".
#include <cstdint>
#include <filesystem>

#include "faceprep/faceprep.hpp"
#include "fuzz_support.hpp"
#include "gaussian/gaussian.hpp"
#include "orvex/absorption/crystal_faces.hpp"
#include "orvex/absorption/platon_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  switch (choice % 3) {
  case 0: {
    const auto faces = orvex_fuzz::write_input("faces.def", text);
    orvex::platon_face_cards(faces);
    const orvex::FacesRead read = orvex::read_faces_def(faces);
    if (read.ok) orvex::build_crystal_polyhedron(read.def.cell, read.def.faces);
    return 0;
  }
  case 1: {
    const auto [faces, hkl] = orvex_fuzz::split_at_line(text, "%hkl");
    gaussian::read_faces_cards(std::string(faces));
    orvex_fuzz::write_input("faces.def", faces);
    orvex_fuzz::write_input("fuzz.sad", hkl);
    gaussian::run_gaussian(folder, {"fuzz.sad", "fuzz", choice & 8 ? "SHELX" : ""}, [](const std::string&) {});
    return 0;
  }
  default: {
    const auto [absorb, rest] = orvex_fuzz::split_at_line(text, "%ins");
    const auto [ins, log] = orvex_fuzz::split_at_line(rest, "%log");
    faceprep::read_absorb_ins(std::string(absorb));
    orvex_fuzz::write_input("absorb.ins", absorb);
    std::filesystem::remove(folder / "framesrv.ins");
    std::filesystem::remove(folder / "interact.log");
    if (!ins.empty()) orvex_fuzz::write_input("framesrv.ins", ins);
    if (!log.empty()) orvex_fuzz::write_input("interact.log", log);
    // The wavelength and coefficient on the command line, so that nothing needs asking.
    faceprep::run_faceprep(
        folder, {"0.71073", "0.25"}, [](double&, double&, std::string&) { return false; }, [](const std::string&) {},
        [] { return static_cast<const orvex::ElementTable*>(nullptr); });
    return 0;
  }
  }
}
