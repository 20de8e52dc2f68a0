// Data > "HKL PROFILES" driven headless on the generated sucrose CAD4 file with 96-step profiles: the
// window opens on the project's data file, Enter steps on, Search > Specific HKL finds a reflection whose
// profile the generator made, and its plot is drawn and kept as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "orvex/core/graphs.hpp"
#include "orvex/reduction/profile_viewer_window.hpp"
#include "winkit/drawing.hpp"
#include "windows_fixture.hpp"

// Qt after the project headers: its "slots" keyword would clash with their slot counts.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "gui/region.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class ProfileViewerWindow : public reduction_test::WindowedProject {};

TEST_F(ProfileViewerWindow, FindsAReflectionByIndicesAndPlotsItsProfile) {
  const cad4_data::Cad4File& file = reduction_test::sucrose_profile_file();
  put("sucrose.dat", file.text);
  // A reflection measured once, away from the start of the file.
  const cad4_data::Measurement* target = nullptr;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.sequence < 150 || m.role != cad4_data::Role::normal) continue;
    const auto same = std::count_if(file.measurements.begin(), file.measurements.end(),
                                    [&](const auto& n) { return n.h == m.h && n.k == m.k && n.l == m.l; });
    if (same == 1 && *std::max_element(m.profile.begin(), m.profile.end()) < 9999) {
      target = &m;
      break;
    }
  }
  ASSERT_NE(target, nullptr);

  ProfileViewerState first, second, found;
  QImage picture;
  char indices[32];
  std::snprintf(indices, sizeof indices, "%d %d %d", target->h, target->k, target->l);
  gui::driver()
      .wait_for("PROFILES - Graphical Display of Reflection Profiles")
      .pause(100)
      .call([&] { first.current = PROFILE_VIEWER_STATE.current; })
      .key("Enter")
      .pause(50)
      .call([&] { second.current = PROFILE_VIEWER_STATE.current; })
      .menu("Search > Specific HKL")
      .wait_for("Select HKL")
      .type(gui::FieldKind::Text, 1, indices)
      .press("&OK")
      .wait_for("PROFILES - Graphical Display of Reflection Profiles")
      .pause(100)
      .call([&] {
        found.current = PROFILE_VIEWER_STATE.current;
        found.info = PROFILE_VIEWER_STATE.info;
        found.checks = PROFILE_VIEWER_STATE.checks;
        found.width = PROFILE_VIEWER_STATE.width;
        found.height = PROFILE_VIEWER_STATE.height;
        picture = gui::region_image(gui::latest_region())->copy();
      })
      .expect_unclipped()
      .grab((folder_ / "profiles.png").string())
      .close();
  RUN_PROFILES();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  kept("profiles");

  // Enter shows the reflection after the first one shown.
  EXPECT_GT(first.current.number, 0);
  EXPECT_EQ(second.current.number, first.current.number + 1);
  // The search found the generator's reflection with its 96 steps.
  EXPECT_EQ(found.current.number, target->sequence);
  EXPECT_EQ(found.current.h, target->h);
  EXPECT_EQ(found.current.k, target->k);
  EXPECT_EQ(found.current.l, target->l);
  for (std::size_t s = 0; s < 96; ++s) ASSERT_EQ(found.current.counts[s], target->profile[s]) << s;
  EXPECT_EQ(found.checks, (std::array<int, 4>{0, 0, 1, 0}));
  char index[16];
  std::snprintf(index, sizeof index, "%4d%4d%4d", target->h, target->k, target->l);
  EXPECT_EQ(found.info[2], index);
  EXPECT_EQ(found.info[3], std::to_string(target->sequence));
  EXPECT_EQ(found.info[4], "Normal");
  EXPECT_EQ(found.info[14], "Specific HKL");
  char theta[16];
  std::snprintf(theta, sizeof theta, "%.2f", target->theta);
  EXPECT_EQ(found.info[7], theta);
  // The profile is drawn: the curve's colour stands in the region, and the peak (the middle of the scan)
  // is drawn higher up than the background at the scan's start.
  ASSERT_FALSE(picture.isNull());
  int red = 0, green = 0, blue = 0;
  winkit::EXTRGB(COLOUR_PALETTE[12], red, green, blue);
  const auto is_curve = [&](QRgb p) {
    return std::abs(qRed(p) - red) < 40 && std::abs(qGreen(p) - green) < 40 && std::abs(qBlue(p) - blue) < 40;
  };
  std::set<int> rows_at_centre, rows_at_edge;
  const int margin = found.width / 10;
  const int centre = margin + (found.width - 2 * margin) / 2;
  for (int y = 0; y < picture.height(); ++y) {
    for (int dx = -3; dx <= 3; ++dx) {
      if (is_curve(picture.pixel(centre + dx, y))) rows_at_centre.insert(y);
      if (is_curve(picture.pixel(margin + 8 + dx, y))) rows_at_edge.insert(y);
    }
  }
  ASSERT_FALSE(rows_at_centre.empty());
  ASSERT_FALSE(rows_at_edge.empty());
  EXPECT_LT(*rows_at_centre.begin(), *rows_at_edge.begin());
}

// A project without a diffractometer file: the region says what will show there and how to get it, in
// letters that stand out from the black, and the labels beside it are not greyed.
TEST_F(ProfileViewerWindow, WithoutADataFileTheRegionSaysWhatWillShowThere) {
  QImage picture;
  std::string status;
  gui::driver()
      .wait_for("PROFILES - Graphical Display of Reflection Profiles")
      .pause(100)
      .expect_fits()
      .expect_unclipped()
      .call([&] {
        picture = gui::region_image(gui::latest_region())->copy();
        status = PROFILE_VIEWER_STATE.info[19];
      })
      .grab((folder_ / "profiles_empty.png").string())
      .close();
  RUN_PROFILES();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  kept("profiles_empty");
  ASSERT_FALSE(picture.isNull());
  int lit = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) lit += qGray(picture.pixel(x, y)) > 128;
  EXPECT_GT(lit, 200);  // the two lines of the hint
  EXPECT_NE(status.find("File > Open Datafile"), std::string::npos) << status;
}

}  // namespace
}  // namespace orvex
