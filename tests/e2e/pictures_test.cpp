// The window's pictures on screen: built in, or from skin/ when the skin switch asks.
#include <gtest/gtest.h>

#include <map>

#include "../bitmap_file.h"
#include "launcher_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

testbmp::Pixels BuiltIn(const std::string& name) {
  // The expected pixels come from the picture files, not from the running program, so they are an
  // independent reference for the screen.
  auto p =
      testbmp::ParseBottomUp24(testbmp::ReadFile(std::string(KALDU_PICTURES_DIR) + "/" + name));
  if (!p) throw std::runtime_error("cannot read the built-in " + name);
  return *p;
}

struct Slot {
  const char* file;
  Rect rect;
};
// The pictures lying in front of the background, each with its place in the client area.
const Slot kFront[] = {{"center.bmp", kCenterRect},
                       {"top.bmp", kTopRect},
                       {"left.bmp", kLeftRect},
                       {"right.bmp", kRightRect}};

// Client points of the background that show: a few pixels inside the window's elliptic
// region, and behind no other control.
bool BackgroundShows(int x, int y) {
  // The ellipse has its centre at (258, 263) and half-axes of 250 and 228. For (460, 300) the sum
  // is about 0.65 + 0.03, so the point is inside; for the corner (0, 0) the first term alone is
  // about 1.07, so it is outside.
  const double dx = (x - 258) / 250.0;
  const double dy = (y - 263) / 228.0;
  if (dx * dx + dy * dy > 1) return false;
  for (const Slot& s : kFront) {
    if (s.rect.Contains(x, y)) return false;
  }
  return !kLabelRect.Contains(x, y);
}

// One launcher with a chosen skin switch and skin folder, plus a single capture of its client
// area. Capture must succeed before At, Shows, BackgroundIs or FrontPicturesAreBuiltIn is used, as
// they all read that stored image and not the live screen.
class Started {
 public:
  Started(const std::string& useSkin, const std::map<std::string, std::string>& skin) {
    // The skin switch is the sixth item; its text is passed on unchanged so that tests can try
    // different spellings.
    dir_.WriteIni("app,App,0,0,0," + useSkin + "\n");
    for (const auto& [name, content] : skin) dir_.Write("skin/" + name, content);
    // Created last, through a pointer, so that the ini and the skin files exist before the program
    // starts.
    launcher_ = std::make_unique<Launcher>(server_, dir_);
  }
  // The whole client area, once it has stopped changing.
  testing::AssertionResult Capture() {
    if (auto ok = launcher_->WaitForWindow(); !ok) return ok;
    // kSkinRect starts at (0, 0), so positions in the stored image are client coordinates.
    auto image = launcher_->StableClient(kSkinRect);
    if (!image) return testing::AssertionFailure() << "the window never settled";
    client_ = *image;
    return testing::AssertionSuccess();
  }
  uint32_t At(int x, int y) const { return client_.At(x, y); }
  Launcher& launcher() { return *launcher_; }

  // Every pixel of the picture shows at the rectangle's place.
  testing::AssertionResult Shows(const testbmp::Pixels& picture, const Rect& at) const {
    // The loops run over the rectangle, so the picture must be at least that large. The first
    // differing pixel ends the check and is reported in client coordinates.
    for (int y = 0; y < at.height; ++y) {
      for (int x = 0; x < at.width; ++x) {
        if (At(at.x + x, at.y + y) != picture.At(x, y)) {
          return testing::AssertionFailure()
                 << "at " << at.x + x << "," << at.y + y << ": " << std::hex
                 << At(at.x + x, at.y + y) << " instead of " << picture.At(x, y);
        }
      }
    }
    return testing::AssertionSuccess();
  }
  // Where the background shows, it shows `colour(x, y)`.
  testing::AssertionResult BackgroundIs(const std::function<uint32_t(int, int)>& colour) const {
    for (int y = 0; y < kSkinRect.height; ++y) {
      for (int x = 0; x < kSkinRect.width; ++x) {
        // Points outside the ellipse or behind a control are skipped, because something other than
        // the background may be visible there.
        if (BackgroundShows(x, y) && At(x, y) != colour(x, y)) {
          return testing::AssertionFailure()
                 << "background at " << x << "," << y << ": " << std::hex << At(x, y)
                 << " instead of " << colour(x, y);
        }
      }
    }
    return testing::AssertionSuccess();
  }
  testing::AssertionResult FrontPicturesAreBuiltIn() const {
    for (const Slot& s : kFront) {
      if (auto ok = Shows(BuiltIn(s.file), s.rect); !ok) return ok << " (" << s.file << ")";
    }
    return testing::AssertionSuccess();
  }
  // The window is up, and no message box came with it.
  testing::AssertionResult QuietlyShown() {
    // Checked first, so that a program that has ended is reported as such and not as a missing
    // message box.
    if (!launcher_->process().IsRunning()) return testing::AssertionFailure() << "it ended";
    for (const WindowInfo& w : launcher_->x().ListMappedWindows()) {
      // A window with the launcher's title but another size is taken for a message box.
      if (w.name == "K.A.L.D.U." && !IsMainWindow(w)) {
        return testing::AssertionFailure() << "a message box is shown";
      }
    }
    // Any output on stderr counts as a failure, even when the window looks right.
    if (!launcher_->process().Stderr().empty()) {
      return testing::AssertionFailure() << "stderr: " << launcher_->process().Stderr();
    }
    return testing::AssertionSuccess();
  }

 private:
  // Members are destroyed in reverse order, so the launcher goes before the directory it runs from
  // and the server it is connected to.
  XServer server_;
  ProgramDir dir_;
  std::unique_ptr<Launcher> launcher_;
  Image client_;
};

// Builds skin files in one flat colour, each in the size of the control it belongs to. A name
// without an entry in the table makes at() throw.
std::map<std::string, std::string> SkinOf(std::initializer_list<const char*> names) {
  const std::map<std::string, std::pair<int, int>> sizes = {{"background.bmp", {516, 529}},
                                                            {"center.bmp", {136, 202}},
                                                            {"top.bmp", {150, 75}},
                                                            {"left.bmp", {99, 200}},
                                                            {"right.bmp", {99, 200}}};
  std::map<std::string, std::string> files;
  for (const char* name : names) {
    const auto [w, h] = sizes.at(name);
    // With a flat colour, a skin picture used by mistake differs from the built-in one at its
    // place.
    files[name] = testbmp::Solid(w, h, 0x3366CC);
  }
  return files;
}

struct BuiltInCase {
  const char* name;
  const char* useSkin;
  std::map<std::string, std::string> skin;
};

class ShowsBuiltIn : public testing::TestWithParam<BuiltInCase> {};

// The background is compared only where it is visible, the four front pictures over their full
// rectangles.
TEST_P(ShowsBuiltIn, AllFivePicturesAtTheirPlaces) {
  Started s(GetParam().useSkin, GetParam().skin);
  ASSERT_TRUE(s.Capture());
  const testbmp::Pixels bg = BuiltIn("background.bmp");
  EXPECT_TRUE(s.BackgroundIs([&](int x, int y) { return bg.At(x, y); }));
  EXPECT_TRUE(s.FrontPicturesAreBuiltIn());
  EXPECT_TRUE(s.QuietlyShown());
}

// Covers three ways to end up with the built-in pictures: the switch is off, the switch text "yes"
// does not count as on although a full skin is present, and the switch is on but there is no skin
// folder.
INSTANTIATE_TEST_SUITE_P(Skins, ShowsBuiltIn,
                         testing::Values(BuiltInCase{"NoSkin", "False", {}},
                                         BuiltInCase{"SwitchFailsWithSkinPresent", "yes",
                                                     SkinOf({"background.bmp", "center.bmp",
                                                             "top.bmp", "left.bmp", "right.bmp"})},
                                         BuiltInCase{"SwitchPassesWithoutSkinFolder", "T", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BackgroundOnlyCase {
  const char* name;
  std::map<std::string, std::string> skin;
};

class ReplacesOnlyBackground : public testing::TestWithParam<BackgroundOnlyCase> {};

// The background is replaced on its own, while the front pictures are expected to stay built-in as
// soon as center.bmp is missing or unusable, even with the other three present.
TEST_P(ReplacesOnlyBackground, TheOthersStayBuiltIn) {
  Started s("True", GetParam().skin);
  ASSERT_TRUE(s.Capture());
  EXPECT_TRUE(s.BackgroundIs([](int, int) { return 0x3366CCu; }));
  EXPECT_TRUE(s.FrontPicturesAreBuiltIn());
  EXPECT_TRUE(s.QuietlyShown());
}

std::map<std::string, std::string> WithTextCenter() {
  auto files = SkinOf({"background.bmp", "top.bmp", "left.bmp", "right.bmp"});
  // The file exists under the right name but does not hold a bitmap, and is expected to have the
  // same effect as a missing one.
  files["center.bmp"] = "this is not a picture\n";
  return files;
}

INSTANTIATE_TEST_SUITE_P(Skins, ReplacesOnlyBackground,
                         testing::Values(BackgroundOnlyCase{"BackgroundAlone",
                                                            SkinOf({"background.bmp"})},
                                         BackgroundOnlyCase{"CenterMissingTopPresent",
                                                            SkinOf({"background.bmp", "top.bmp",
                                                                    "left.bmp", "right.bmp"})},
                                         BackgroundOnlyCase{"CenterIsText", WithTextCenter()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The skin background keeps its own size and is not stretched: (150, 149) shows its colour, and
// (150, 150), one row below it, is white.
TEST(SkinPictures, SmallerBackgroundLeavesTheRestWhite) {
  Started s("T", {{"background.bmp", testbmp::Solid(200, 150, 0x3366CC)}});
  ASSERT_TRUE(s.Capture());
  EXPECT_TRUE(
      s.BackgroundIs([](int x, int y) { return x < 200 && y < 150 ? 0x3366CCu : 0xFFFFFFu; }));
  EXPECT_TRUE(s.FrontPicturesAreBuiltIn());
}

TEST(SkinPictures, PressBeyondASmallerBackgroundMovesTheWindow) {
  Started s("T", {{"background.bmp", testbmp::Solid(200, 150, 0x3366CC)}});
  ASSERT_TRUE(s.Capture());
  Launcher& l = s.launcher();
  // A copy, because Refresh overwrites the launcher's stored geometry during the wait below.
  const Rect start = l.window().geometry;
  // White client area, no control over it: the press reaches the form itself.
  ASSERT_EQ(s.At(460, 300), 0xFFFFFFu);
  XClient& x = l.x();
  x.MoveTo(l.RootX(460), l.RootY(300));
  x.Press(1);
  // RootX and RootY keep using the geometry from before the drag, since Refresh is not called in
  // this loop. The targets are therefore fixed screen points, moving 12 left and 8 down each step,
  // for a total of 60 left and 40 down.
  for (int i = 1; i <= 5; ++i) x.MoveTo(l.RootX(460) - 12 * i, l.RootY(300) + 8 * i);
  x.Release(1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Without this the stored position would never change and the wait would run out.
        l.Refresh();
        return l.window().geometry.x == start.x - 60 && l.window().geometry.y == start.y + 40;
      },
      5000ms, "the window moved by the drag"));
}

TEST(SkinPictures, LargerPicturesOverlapInTheStoredOrder) {
  auto files = SkinOf({"background.bmp", "center.bmp", "top.bmp", "right.bmp"});
  // A picture of 200 x 100 at the left control's corner (80, 160) covers x 80 to 279 and y 160 to
  // 259. It is wider than the control's usual 99 pixels, so it reaches into the center picture,
  // which starts at x 192, but it is only half the usual height.
  files["left.bmp"] = testbmp::Solid(200, 100, 0x00FF00);
  Started s("T", files);
  ASSERT_TRUE(s.Capture());
  // imgLeft now reaches over imgCenter and lies in front of it.
  EXPECT_EQ(s.At(250, 200), 0x00FF00u);
  // Below the end of the left picture at y 259, the center picture shows again.
  EXPECT_EQ(s.At(250, 300), 0x3366CCu);
  EXPECT_EQ(s.At(100, 300), 0x3366CCu);  // beyond the new, shorter imgLeft: the background
}

// The icon is read from a window property and not from the screen, so no capture is needed. A full
// skin is in place, and the icon is expected to be the built-in one all the same.
TEST(WindowIcon, IsTheRobotWithItsTransparentGround) {
  Started s("T", SkinOf({"background.bmp", "center.bmp", "top.bmp", "left.bmp", "right.bmp"}));
  ASSERT_TRUE(s.launcher().WaitForWindow());
  const auto icon =
      s.launcher().x().GetCardinalProperty(s.launcher().window().window, "_NET_WM_ICON");
  ASSERT_TRUE(icon);
  // The property holds the width, the height and then one ARGB value per pixel. The size is
  // asserted before the entries are indexed.
  ASSERT_EQ(icon->size(), 2u + 32 * 32);
  EXPECT_EQ((*icon)[0], 32u);
  EXPECT_EQ((*icon)[1], 32u);
  std::map<uint32_t, int> counts;
  for (std::size_t i = 2; i < icon->size(); ++i) ++counts[(*icon)[i]];
  // Only the number of pixels per colour is compared, not their positions. The counts add up to
  // 1024, which is 32 x 32; the 635 pixels with alpha 0 are the transparent ground, and the others
  // are opaque.
  const std::map<uint32_t, int> expected = {{0x00000000, 635}, {0xFF000000, 118}, {0xFFC0C0C0, 90},
                                            {0xFFFF0000, 90},  {0xFF808080, 47},  {0xFFFFFFFF, 24},
                                            {0xFF800000, 20}};
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace e2e
