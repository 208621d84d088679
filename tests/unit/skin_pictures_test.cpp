// The skin-picture phase of the Load handler on the recording back end.
#include <gtest/gtest.h>

#include "../bitmap_file.h"
#include "launcher/built_in_pictures.h"
#include "launcher/frm_kaldu.h"
#include "recording_backend.h"

namespace {

const char* const kSlotFiles[] = {"background.bmp", "center.bmp", "top.bmp", "left.bmp",
                                  "right.bmp"};

// Skin files of the built-in sizes, each a colour of its own.
struct SkinFile {
  int width, height;
  std::uint32_t colour;
};
const SkinFile kSkin[] = {{516, 529, 0x204080},
                          {136, 202, 0x00FF00},
                          {150, 75, 0x0000FF},
                          {99, 200, 0xFFFF00},
                          {99, 200, 0xFF00FF}};

struct Started : LauncherOnRecorder {
  forms::Control* Slot(int i) {
    forms::Control* slots[] = {&form.imgSkin, &form.imgCenter, &form.imgTop, &form.imgLeft,
                               &form.imgRight};
    return slots[i];
  }
  void WriteSkin(int slot) {
    const SkinFile& f = kSkin[slot];
    dir.Write(std::string("skin/") + kSlotFiles[slot], testbmp::Solid(f.width, f.height, f.colour));
  }
  void Run(const std::string& useSkin) { Start("app,App,0,0,0," + useSkin + "\n"); }
  std::string SkinPath(int slot) const { return (dir.path() / "skin" / kSlotFiles[slot]).string(); }
  bool ShowsSkin(int slot) {
    const forms::PicturePtr& p = Slot(slot)->Picture();
    return p && !p->pixels.empty() && p->pixels[0] == kSkin[slot].colour;
  }
};

struct PhaseCase {
  const char* name;
  const char* useSkin;
  std::vector<int> present;                      // slots whose skin file is a picture
  std::vector<std::pair<int, std::string>> odd;  // slots whose file is something else
  int loads;                                     // files asked for, in slot order
  int replaced;                                  // leading slots that show their skin
};

class SkinPhase : public testing::TestWithParam<PhaseCase> {};

TEST_P(SkinPhase, StopsAtTheFirstFailureKeepingTheRestBuiltIn) {
  const PhaseCase& c = GetParam();
  Started s;
  for (int slot : c.present) s.WriteSkin(slot);
  for (const auto& [slot, content] : c.odd)
    s.dir.Write(std::string("skin/") + kSlotFiles[slot], content);
  s.Run(c.useSkin);
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.backend.shown);
  EXPECT_TRUE(s.backend.messageBoxes.empty());
  std::vector<std::string> expectedLoads;
  for (int i = 0; i < c.loads; ++i) expectedLoads.push_back(s.SkinPath(i));
  EXPECT_EQ(s.backend.pictureLoads, expectedLoads);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.ShowsSkin(i), i < c.replaced) << kSlotFiles[i];
    if (i >= c.replaced) {
      EXPECT_EQ(s.Slot(i)->Picture()->pixels, BuiltInPicture(kSlotFiles[i])->pixels)
          << kSlotFiles[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Skins, SkinPhase,
    testing::Values(PhaseCase{"SwitchOffLoadsNothing", "False", {0, 1, 2, 3, 4}, {}, 0, 0},
                    PhaseCase{"SwitchYesLoadsNothing", "yes", {0, 1, 2, 3, 4}, {}, 0, 0},
                    PhaseCase{"NoSkinFolder", "T", {}, {}, 1, 0},
                    PhaseCase{"BackgroundAlone", "true", {0}, {}, 2, 1},
                    PhaseCase{"CenterMissingTopPresent", "T", {0, 2, 3, 4}, {}, 2, 1},
                    PhaseCase{"CenterIsText", "T", {0, 2, 3, 4}, {{1, "not a picture\n"}}, 2, 1},
                    PhaseCase{"CenterIsEmpty", "T", {0, 2, 3, 4}, {{1, ""}}, 2, 1},
                    PhaseCase{"TopMissing", "tRuE", {0, 1, 3, 4}, {}, 3, 2},
                    PhaseCase{"LeftMissing", "T", {0, 1, 2, 4}, {}, 4, 3},
                    PhaseCase{"RightMissing", "T", {0, 1, 2, 3}, {}, 5, 4},
                    PhaseCase{"AllFive", "True", {0, 1, 2, 3, 4}, {}, 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkinPhase, FiveFilesOfTheBuiltInSizesKeepEveryRectangle) {
  Started s;
  std::vector<forms::PixelRect> before;
  for (int i = 0; i < 5; ++i) {
    s.WriteSkin(i);
    before.push_back(s.Slot(i)->Rect());
  }
  s.Run("T");
  for (int i = 0; i < 5; ++i) {
    const forms::PixelRect& r = s.Slot(i)->Rect();
    EXPECT_EQ(std::tie(r.left, r.top, r.width, r.height),
              std::tie(before[i].left, before[i].top, before[i].width, before[i].height));
  }
}

TEST(SkinPhase, OtherSizesKeepTheTopLeftAndStackInTheStoredOrder) {
  Started s;
  s.dir.Write("skin/background.bmp", testbmp::Solid(100, 90, 0x204080));
  s.dir.Write("skin/center.bmp", testbmp::Solid(200, 220, 0x00FF00));
  s.dir.Write("skin/top.bmp", testbmp::Solid(20, 10, 0x0000FF));
  s.dir.Write("skin/left.bmp", testbmp::Solid(150, 50, 0xFFFF00));
  s.dir.Write("skin/right.bmp", testbmp::Solid(99, 200, 0xFF00FF));
  s.Run("T");
  const forms::PixelRect& centre = s.form.imgCenter.Rect();
  EXPECT_EQ(std::tie(centre.left, centre.top, centre.width, centre.height),
            std::make_tuple(192, 160, 200, 220));
  const forms::PixelRect& top = s.form.imgTop.Rect();
  EXPECT_EQ(std::tie(top.left, top.top, top.width, top.height), std::make_tuple(184, 80, 20, 10));
  // imgLeft now reaches over imgCenter, and lies in front of it; imgRight in front of both.
  EXPECT_EQ(s.form.HitTest(220, 180), &s.form.imgLeft);
  EXPECT_EQ(s.form.HitTest(340, 300), &s.form.imgRight);
  EXPECT_EQ(s.form.HitTest(220, 300), &s.form.imgCenter);
  // The launch picture's events follow its new rectangle.
  EXPECT_EQ(s.form.HitTest(190, 85), &s.form.imgTop);
  EXPECT_EQ(s.form.HitTest(250, 120), nullptr);
  // Beyond the smaller background, where no other control lies, is the form itself.
  EXPECT_EQ(s.form.HitTest(50, 50), &s.form.imgSkin);
  EXPECT_EQ(s.form.HitTest(20, 300), nullptr);
  EXPECT_EQ(s.form.HitTest(500, 500), nullptr);
}

TEST(SkinPhase, LeavesIconAndLabelAlone) {
  Started s;
  for (int i = 0; i < 5; ++i) s.WriteSkin(i);
  s.Run("T");
  EXPECT_EQ(s.form.Layout().icon.argb, BuiltInIcon().argb);
  EXPECT_EQ(s.form.lblSubj.Caption(), u"K.A.L.D.U.");
  const forms::PixelRect& r = s.form.lblSubj.Rect();
  EXPECT_EQ(std::tie(r.left, r.top, r.width, r.height), std::make_tuple(176, 368, 169, 105));
}

}  // namespace
