// Start-up of the real binary: kaldu.ini, the window, the caption colour, the message box.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "launcher_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST(Startup, EmptySettingsShowCentredUndecoratedWindow) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni("");
  Launcher launcher(server, dir);
  // No window manager runs here, so the position can only come from the launcher itself. The
  // checks below read launcher.window(), so a window that never shows must end the test at this
  // point.
  ASSERT_TRUE(launcher.WaitForWindow());
  const WindowInfo& w = launcher.window();
  EXPECT_EQ(w.geometry,
            (Rect{(1280 - kOuterWidth) / 2, (1024 - kOuterHeight) / 2, kOuterWidth, kOuterHeight}));
  XClient& x = launcher.x();
  EXPECT_EQ(x.GetStringProperty(w.window, "WM_NAME"), "K.A.L.D.U.");
  EXPECT_EQ(x.GetStringProperty(w.window, "_NET_WM_NAME"), "K.A.L.D.U.");
  auto wmClass = x.GetWmClass(w.window);
  ASSERT_TRUE(wmClass);
  EXPECT_EQ(wmClass->instance, "kaldu");
  // This reads the hint on the window itself, because there is no manager here that could act on
  // it.
  EXPECT_TRUE(x.HasMotifNoDecorations(w.window));
  // The first text, black: no colour was read.
  auto label = launcher.StableClient(kLabelRect);
  ASSERT_TRUE(label);
  EXPECT_GT(CountColour(*label, 0x000000), 30);
  EXPECT_TRUE(launcher.process().IsRunning());
}

// The same rectangle as without a manager is expected: openbox must neither place the window by
// its own policy nor resize it.
TEST(Startup, WindowManagerKeepsTheWindowCentredAndUndecorated) {
  XServer server;
  // This comes before the launcher starts, and it returns once openbox manages newly mapped
  // windows, so the launcher's first map request already goes through the manager.
  server.StartWindowManager();
  ProgramDir dir;
  dir.WriteIni("");
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  EXPECT_EQ(launcher.window().geometry,
            (Rect{(1280 - kOuterWidth) / 2, (1024 - kOuterHeight) / 2, kOuterWidth, kOuterHeight}));
}

struct ColourCase {
  const char* name;
  const char* ini;
  uint32_t expected;  // 0xRRGGBB on screen
};

class CaptionColour : public testing::TestWithParam<ColourCase> {};

TEST_P(CaptionColour, LabelTextHasTheConfiguredColour) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni(GetParam().ini);
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  auto label = launcher.StableClient(kLabelRect);
  ASSERT_TRUE(label);
  // Bold 12-point glyphs have solid cores of exactly the text colour.
  EXPECT_GT(CountColour(*label, GetParam().expected), 30);
  // The case's own colour is skipped and the others must be wholly absent. For "Green" that means
  // no black, red or blue pixel, so text left black or swapped channels are caught.
  for (uint32_t other : {0x000000u, 0x00FF00u, 0xFF0000u, 0x0000FFu}) {
    if (other != GetParam().expected) {
      EXPECT_EQ(CountColour(*label, other), 0) << std::hex << other;
    }
  }
}

// The settings also differ in form: quoted or bare items, split by commas or by lines. In
// "RedAbove255" the component 300 must end up as 255, giving 0xFF0000.
INSTANTIATE_TEST_SUITE_P(
    Items, CaptionColour,
    testing::Values(ColourCase{"Green", "\"README.md\",\"Readme\",0,255,0,False\n", 0x00FF00},
                    ColourCase{"RedAbove255", "app\nApp\n300\n0\n0\nF\n", 0xFF0000},
                    ColourCase{"Blue", "app,App,0,0,255,False", 0x0000FF},
                    // Two items only: the components stay 0, the text black.
                    ColourCase{"TwoItemsOnly", "app\nApp\n", 0x000000}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Dismiss { kKey, kOkButton, kWindowClose };

struct Dismissal {
  const char* name;
  Dismiss how;
  // Read for Dismiss::kKey alone; the other ways pass 0.
  KeySym key;
};

class MissingSettings : public testing::TestWithParam<Dismissal> {};

TEST_P(MissingSettings, MessageBoxThenExitWithoutWindow) {
  XServer server;
  ProgramDir dir;
  // No WriteIni call comes before this, so the launcher finds a directory without kaldu.ini.
  Launcher launcher(server, dir);
  // The box carries the same title as the main window, so IsMainWindow has to tell them apart.
  auto box = launcher.x().WaitForWindow(
      [](const WindowInfo& w) { return w.name == "K.A.L.D.U." && !IsMainWindow(w); }, 15000ms,
      "the message box");
  ASSERT_TRUE(box) << launcher.process().Stderr();
  // A passing run spends the full 300 ms here, since absence can only be shown by waiting.
  EXPECT_FALSE(launcher.x().WaitForWindow(IsMainWindow, 300ms, "a main window"));
  const std::string expected =
      "cannot open " + (dir.path() / "kaldu.ini").string() + ": No such file or directory";
  EXPECT_NE(launcher.process().Stderr().find(expected), std::string::npos)
      << launcher.process().Stderr();
  EXPECT_TRUE(launcher.process().IsRunning()) << "the box waits to be dismissed";

  switch (GetParam().how) {
    case Dismiss::kKey:
      launcher.x().PressKey(GetParam().key);
      break;
    case Dismiss::kOkButton: {
      // The OK button sits centred at the bottom of the box.
      const Rect& g = box->geometry;
      // The click lands 30 pixels above the bottom edge at half the width: for a 300x100 box at
      // (490, 462) that is (640, 532).
      launcher.x().Click(g.x + g.width / 2, g.y + g.height - 16 - 14);
      break;
    }
    case Dismiss::kWindowClose:
      ASSERT_TRUE(launcher.x().RequestClose(box->window)) << launcher.x().LastFailure();
      break;
  }
  // Death by a signal fails the kind check below, so a crash cannot pass as the non-zero exit
  // code.
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, ExitStatus::Kind::kExited);
  EXPECT_NE(status->value, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, MissingSettings,
                         testing::Values(Dismissal{"Return", Dismiss::kKey, XK_Return},
                                         Dismissal{"Escape", Dismiss::kKey, XK_Escape},
                                         Dismissal{"OkButton", Dismiss::kOkButton, 0},
                                         Dismissal{"WindowClose", Dismiss::kWindowClose, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, WindowManagersCloseUnloadsTheWindow) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni("app,App,0,0,0,False\n");
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  // The message goes straight to the window, so no manager is needed for it.
  ASSERT_TRUE(launcher.x().RequestClose(launcher.window().window));
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
}

TEST(Startup, WithoutDisplayTheReasonGoesToStderr) {
  ProgramDir dir;
  ProcessOptions options;
  options.argv = {dir.binary().string()};
  // The empty value replaces an inherited DISPLAY; otherwise the launcher could open a window on
  // the display of whoever runs the tests.
  options.env = {"DISPLAY="};
  Process p(options);
  auto status = p.Wait(10000ms);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_NE(p.Stderr().find("cannot open display"), std::string::npos) << p.Stderr();
}

}  // namespace
}  // namespace e2e
