// Rigaku F2PLUS reflection lists (f2plus.dat: h k l I sigma(I) - A D per line, free format) converted
// to a SHELX and a UNIMERGE reflection file with the absorption and decay factors applied:
// I' = I x D / A, sigma' = sigma x D / A.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orvex {

struct F2plusConversion {
  long written = 0;
  long misread = 0;            // lines without eight readable values
  long zero_absorption = 0;    // records with A = 0, which cannot be corrected: left out
  long first_zero_line = 0;    // the first such line, for the message
  long not_written = 0;        // I' or sigma' too large for the SHELX record
  bool absorption = false;     // some A differs from 1
  bool decomposition = false;  // some D differs from 1
  std::string error;           // a file could not be opened or written: nothing written
};

// The UNIMERGE record of one reflection, (3I5,2F10.1,I5); a value too wide widens its field.
std::string f2plus_unimerge_line(int h, int k, int l, float intensity, float sigma, int batch);

// Converts `input` into the two files, each written whole or not at all. `progress` hears the fraction
// of the input read (by bytes) now and then.
F2plusConversion convert_f2plus(const std::filesystem::path& input, const std::filesystem::path& shelx,
                                const std::filesystem::path& unimerge,
                                const std::function<void(double)>& progress = {});

// The message for records left out for a zero absorption factor; "" when there were none.
std::string f2plus_zero_divisor_message(const F2plusConversion& result, const std::string& input_name);

}  // namespace orvex
