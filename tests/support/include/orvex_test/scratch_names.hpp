// Every scratch name the suite's jobs write or clear in a project folder, for the tests of a folder that
// several users share.
#pragma once

#include <string>
#include <vector>

namespace orvex_test {

inline const std::vector<std::string> scratch_names = {
    "ciftbx.tmp",       "file.tmp",         "file3.tmp",   "file4.tmp",  "file8.tmp",  "file9.tmp",  "file11.tmp",
    "file13.tmp",       "file31.tmp",       "file32.tmp",  "file92.tmp", "four13.tmp", "four18.tmp", "four19.tmp",
    "profit3.tmp",      "profit4.tmp",      "rt013.tmp",   "st.tmp",     "st1.tmp",    "st2.tmp",    "sthkl.tmp",
    "kob92_unit31.tmp", "kob92_unit33.tmp", "e-stats.ins", "temp.cif"};

}  // namespace orvex_test
