// A published structure's .res as the program's model, for the benchmarks that start from a model.
#pragma once

#include "bench_data.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex::bench {

// The element table of the installation data, then the structure's .res into STRUCTURE_MODEL, quietly.
inline void load_published_model(std::string_view structure) {
  READPROPERTIESFILE(ORVEX_DATA_DIR);
  ShelxFiles files;
  files.res = structure_file(structure, "res");
  STRUCTURE_MODEL.quiet = 1;
  int mode = 2;
  load_shelx_model(mode, files);
}

}  // namespace orvex::bench
