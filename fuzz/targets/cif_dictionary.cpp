// The reader of a CIF dictionary (DDL1, in the layout of cif_core.dic). orvex.ini names the dictionary
// (CifDictionary=, CifDictionaryLocation=), so it may be any file a user hands it: its definitions parsed,
// and when they parse, the file loaded as the toolbox loads it and a CIF read with it in force, each item of
// the CIF checked against its definition. The CIF follows the dictionary after a line "%cif".
#include <cstdint>
#include <stdexcept>

#include "ciftbx/dictionary.hpp"
#include "ciftbx/toolbox.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [dictionary, cif] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%cif");
  try {
    ciftbx::Dictionary::parse(dictionary, "fuzz.dic");
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (cif.empty()) return 0;
  ciftbx::Toolbox t;
  t.CIFTBX_INIT();
  if (!t.INIT_(21, 22, 23, 0) || !t.DICT_(orvex_fuzz::write_input("fuzz.dic", dictionary).string(), "")) return 0;
  t.OCIF_(orvex_fuzz::write_input("fuzz.cif", cif).string());
  return 0;
}
