// The model summary window on the sucrose model and the refinement results of its CIF.
#include "orvex/model/model_summary_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "crystal_data_test_support.hpp"
#include "gui/driver.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>
#include <QLabel>

namespace orvex::model_test {
namespace {

class Summary : public CrystalProject {};

TEST_F(Summary, TheWindowShowsTheResultsAndClosesWithOk) {
  sucrose_project("dk_zucker2_0m", true);
  std::vector<std::string> labels;
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  gui::driver().wait_for("Model Summary for dk_zucker2_0m");
  gui::driver().grab((folder_ / "summary.png").string());
  gui::driver().call([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == "Model Summary for dk_zucker2_0m")
        for (QLabel* l : top->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
  });
  gui::driver().press("&OK");
  MODELSUMMARY();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  // The two density labels with their angstrom sign as the window shows it (UTF-8 all the way).
  for (const char* wanted : {"GOOF", "1.080", "0.023", "0.063", "7.7160(27)", "704.29(40)", "102.982(9)",
                             "Delta-rho (e\u00C5-3) max", "Delta-rho (e\u00C5-3) min"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), wanted), labels.end())
        << wanted << " among " << ::testing::PrintToString(labels);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(folder_ / "summary.png", std::string(keep) + "/summary.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace orvex::model_test
