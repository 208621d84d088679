// kaldu.exe under Wine, read back from the screen and driven by XTest pointer events.
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../bitmap_file.h"
#include "forms/layout.h"
#include "launcher/stored_layout.h"
#include "launcher_fixture.h"
#include "wine_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Where a client point lies against the window's ellipse, (5, 50)-(520, 522) from the outer
// corner: well inside, well outside, or near the edge, which either way may hold.
enum class Side { kInside, kOutside, kEdge };
Side SideOfEllipse(int clientX, int clientY) {
  const double x = clientX + kClientLeft + 0.5;
  const double y = clientY + kClientTop + 0.5;
  const double dx = (x - 262.5) / 257.5;
  const double dy = (y - 286.0) / 236.0;
  const double r = dx * dx + dy * dy;
  return r < 0.97 ? Side::kInside : r > 1.03 ? Side::kOutside : Side::kEdge;
}

std::string Ini(const std::string& target, const std::string& name, const std::string& colour) {
  return "\"" + target + "\",\"" + name + "\"," + colour + ",False\r\n";
}

class UnderWine : public testing::Test {
 protected:
  UnderWine() { PaintBackdrop(server_); }
  XServer server_;
  WineProgramDir dir_;
};

TEST_F(UnderWine, EllipticWindowWithTheBuiltInPicturesAndTheColouredLabel) {
  dir_.Write("kaldu.ini", Ini("nothing.exe", "Nothing", "0,255,0"));
  WineLauncher launcher(server_, dir_);
  ASSERT_TRUE(launcher.WaitForWindow());
  const Rect& g = launcher.window().geometry;
  EXPECT_EQ(g,
            (Rect{(1280 - kOuterWidth) / 2, (1024 - kOuterHeight) / 2, kOuterWidth, kOuterHeight}));

  auto client = launcher.StableClient(kSkinRect);
  ASSERT_TRUE(client);
  // Back to front, as the window draws them: each picture at its control's place.
  const forms::WindowLayout& layout = KalduLayout();
  Image expected{kSkinRect.width, kSkinRect.height,
                 std::vector<uint32_t>(kSkinRect.width * kSkinRect.height, 0xFFFFFF)};
  for (auto it = layout.controls.rbegin(); it != layout.controls.rend(); ++it) {
    if (it->kind != forms::ControlKind::kImage) continue;
    ASSERT_TRUE(it->picture) << it->name << " has a built-in picture";
    const forms::Picture& p = *it->picture;
    const int left = it->left / 15;
    const int top = it->top / 15;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        expected.pixels[(top + y) * expected.width + left + x] = p.At(x, y);
      }
    }
  }
  int compared = 0;
  int wrong = 0;
  for (int y = 0; y < kSkinRect.height; ++y) {
    for (int x = 0; x < kSkinRect.width; ++x) {
      const uint32_t seen = client->At(x, y);
      const Side side = SideOfEllipse(x, y);
      if (side == Side::kOutside) {
        wrong += seen != kBackdrop;
      } else if (side == Side::kInside && !kLabelRect.Contains(x, y)) {
        wrong += seen != expected.At(x, y);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 150000);
  EXPECT_EQ(wrong, 0) << "pixels unlike the pictures inside the ellipse or the backdrop outside";
  // The frame strip above the client area lies outside the ellipse too.
  const Image top = launcher.x().Capture(g.x, g.y, kOuterWidth, kClientTop);
  EXPECT_EQ(CountColour(top, kBackdrop), kOuterWidth * kClientTop);

  const Image label = launcher.CaptureClient(kLabelRect);
  EXPECT_GT(CountColour(label, 0x00FF00), 30) << "bold text in the configured green";
}

TEST_F(UnderWine, SkinBackgroundReplacesTheBuiltInOneAndStopsAtTheFirstMissingFile) {
  dir_.Write("kaldu.ini", "nothing.exe,Nothing,0,0,0,t\r\n");
  dir_.Write("skin/background.bmp", testbmp::Solid(516, 529, 0x204080));
  // center.bmp is missing, so top.bmp is never loaded.
  dir_.Write("skin/top.bmp", testbmp::Solid(150, 75, 0x00FF00));
  WineLauncher launcher(server_, dir_);
  ASSERT_TRUE(launcher.WaitForWindow());
  auto client = launcher.StableClient(kSkinRect);
  ASSERT_TRUE(client);
  // The background between the pictures, and the built-in launch picture at its place.
  EXPECT_EQ(client->At(40, 264), 0x204080u);
  EXPECT_EQ(client->At(258, 140 + 18), 0x204080u);
  const forms::Picture& top = *KalduLayout().controls[3].picture;
  ASSERT_EQ(KalduLayout().controls[3].name, "imgTop");
  int wrong = 0;
  for (int y = 0; y < kTopRect.height; ++y) {
    for (int x = 0; x < kTopRect.width; ++x) {
      wrong += client->At(kTopRect.x + x, kTopRect.y + y) != top.At(x, y);
    }
  }
  EXPECT_EQ(wrong, 0) << "the launch picture stays built in";
  EXPECT_EQ(CountColour(*client, 0x00FF00), 0);
}

TEST_F(UnderWine, HoverChangesTheLabelAndDragByTheBackgroundMovesTheWindow) {
  dir_.Write("kaldu.ini", Ini("nothing.exe", "Nothing at all", "0,0,255"));
  WineLauncher launcher(server_, dir_);
  ASSERT_TRUE(launcher.WaitForWindow());
  XClient& x = launcher.x();
  auto first = launcher.StableClient(kLabelRect);
  ASSERT_TRUE(first);

  x.MoveTo(launcher.RootX(kTopRect.x + 75), launcher.RootY(kTopRect.y + 37));
  x.MoveTo(launcher.RootX(kTopRect.x + 76), launcher.RootY(kTopRect.y + 38));
  std::optional<Image> launchText;
  ASSERT_TRUE(WaitUntil(
      [&] {
        launchText = launcher.StableClient(kLabelRect);
        return launchText && !(*launchText == *first);
      },
      20000ms, "the launch text"));
  x.MoveTo(launcher.RootX(kLabelRect.x + 84), launcher.RootY(kLabelRect.y + 52));
  x.MoveTo(launcher.RootX(kLabelRect.x + 85), launcher.RootY(kLabelRect.y + 53));
  std::optional<Image> credits;
  ASSERT_TRUE(WaitUntil(
      [&] {
        credits = launcher.StableClient(kLabelRect);
        return credits && !(*credits == *launchText) && !(*credits == *first);
      },
      20000ms, "the credits text"));
  // Three lines of blue text against the one line of the name.
  EXPECT_GT(CountColour(*credits, 0x0000FF), CountColour(*launchText, 0x0000FF));

  // Left of the left ornament lies the background picture.
  const Rect before = launcher.window().geometry;
  const int startX = launcher.RootX(60);
  const int startY = launcher.RootY(263);
  x.MoveTo(startX, startY);
  x.Press(1);
  for (int step = 1; step <= 10; ++step) x.MoveTo(startX + 12 * step, startY + 7 * step);
  x.Release(1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        launcher.Refresh();
        return launcher.window().geometry.x == before.x + 120 &&
               launcher.window().geometry.y == before.y + 70;
      },
      20000ms, "the window moved with the pointer"))
      << launcher.window().geometry;
  EXPECT_TRUE(launcher.process().IsRunning());
}

struct LaunchCase {
  const char* name;
  bool ansiFile;  // kaldu.ini in the ANSI code page instead of UTF-8
};

class ClickLaunch : public UnderWine, public testing::WithParamInterface<LaunchCase> {};

// The target lies in a directory whose name needs the ANSI code page: the launch finds it only
// when the text reaches ShellExecuteA converted.
TEST_P(ClickLaunch, OpensTheTargetAndEnds) {
  dir_.AddMarker("caf\xC3\xA9/marker.exe");
  const std::string e = GetParam().ansiFile ? "\xE9" : "\xC3\xA9";
  dir_.Write("kaldu.ini",
             Ini(dir_.WindowsPath() + "\\caf" + e + "\\marker.exe", "Marker", "0,0,0"));
  WineLauncher launcher(server_, dir_);
  ASSERT_TRUE(launcher.WaitForWindow());
  launcher.x().Click(launcher.RootX(kTopRect.x + 75), launcher.RootY(kTopRect.y + 37));
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status) << "the launcher ends after the launch";
  EXPECT_TRUE(status->ExitedWith(0)) << *status << "\n" << launcher.process().Stderr();
  ASSERT_TRUE(WaitWineIdle(launcher.env()));
  EXPECT_EQ(dir_.Read("caf\xC3\xA9/launched.txt"), "launched");
}

INSTANTIATE_TEST_SUITE_P(Files, ClickLaunch,
                         testing::Values(LaunchCase{"Utf8", false}, LaunchCase{"Ansi", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnderWine, ClickOnTheLabelEndsWithNothingLaunched) {
  dir_.AddMarker("marker.exe");
  dir_.Write("kaldu.ini", Ini(dir_.WindowsPath() + "\\marker.exe", "Marker", "0,0,0"));
  WineLauncher launcher(server_, dir_);
  ASSERT_TRUE(launcher.WaitForWindow());
  launcher.x().Click(launcher.RootX(kLabelRect.x + 84), launcher.RootY(kLabelRect.y + 52));
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  ASSERT_TRUE(WaitWineIdle(launcher.env()));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "launched.txt"));
}

TEST_F(UnderWine, WithoutSettingsAMessageBoxAndNoWindow) {
  WineLauncher launcher(server_, dir_);
  XClient& x = launcher.x();
  bool mainWindowSeen = false;
  std::optional<WindowInfo> box;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const WindowInfo& w : x.ListMappedWindows()) {
          if (w.name != "K.A.L.D.U.") continue;
          if (IsMainWindow(w)) {
            mainWindowSeen = true;
          } else {
            box = w;
          }
        }
        return box.has_value();
      },
      90000ms, "the message box"))
      << launcher.process().Stderr();
  EXPECT_FALSE(mainWindowSeen);
  EXPECT_THAT(launcher.process().Stderr(),
              testing::HasSubstr("cannot open " + dir_.WindowsPath() + "\\kaldu.ini"));
  EXPECT_TRUE(launcher.process().IsRunning()) << "the box waits to be dismissed";
  x.Click(box->geometry.x + box->geometry.width / 2, box->geometry.y + box->geometry.height / 2);
  x.PressKey(XK_Return);
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_FALSE(x.WaitForWindow(IsMainWindow, 500ms, "a main window"));
}

}  // namespace
}  // namespace e2e
