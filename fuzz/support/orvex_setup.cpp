// The quiet Orvex of the fuzz targets.
#include "orvex_setup.hpp"

#include "fuzz_support.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/window_services.hpp"
#include "orvex/model/element_table.hpp"

namespace orvex_fuzz {

namespace {

class NoWindows : public orvex::WindowServices {
 public:
  int message_box(char, std::string_view) override { return 1; }
  void file_check_box(const orvex::FileCheckNotice&) override {}
  bool write_job_line(std::string_view) override { return true; }
};

}  // namespace

void quiet_orvex() {
  static const bool done = [] {
    static NoWindows windows;
    orvex::set_window_services(&windows);
    static orvex::ScopedMessageObserver boxes([](char, std::string_view) { return 1; });
    orvex::READPROPERTIESFILE(ORVEX_FUZZ_DATA_DIR);
    orvex::PROJECT_STATE.structure_folder = scratch().string();
    orvex::PROJECT_STATE.structure_name = "fuzz";
    orvex::PROJECT_STATE.home_folder = scratch().string();
    orvex::OVXFILESETUP();
    return true;
  }();
  (void)done;
}

}  // namespace orvex_fuzz
