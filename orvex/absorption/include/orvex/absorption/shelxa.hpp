// The files and the command line of the SHELXA front end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct ShelxaOptions {
  int even_order = 6;      // 0, 2, 4, 6 or 8
  int odd_order = 3;       // 0, 1, 3, 5 or 7
  double threshold = 5.0;  // I/sigma
  double u_fix = 0.0;      // Delta(U)/lambda**2
};

// The first 8 characters of the structure name, blank-padded.
std::string shelxa_job_name(std::string_view structure_name);
// The argument text handed to SHELXA (80 characters, blank-padded):
// " -t5.00  -u0.000  -e6  -o3  abc      shelxa" for the defaults and the structure abc.
std::string shelxa_argument_text(const ShelxaOptions& options, std::string_view job_name);
// The same as separate arguments (the job name without its padding), as the program is started.
std::vector<std::string> shelxa_arguments(const ShelxaOptions& options, std::string_view job_name);
// shelxlog: the structure name as its 80-character field, then mu (mm-1) and mu R.
std::string shelxlog_text(std::string_view structure_name, double mu, double muR);

}  // namespace orvex
