/*
 * Checks the caption, colour and clicks of lblSubj once the launcher has started on a recording
 * back end. Pointer moves drive the caption: one over imgTop shows the launch name, one over
 * lblSubj shows the credits, and one over imgSkin or imgCenter leaves the last text standing. A
 * left click on the label unloads the form. The settings are written before start-up, since the
 * name and the colour come from them.
 */
#include <gtest/gtest.h>

#include "launcher/frm_kaldu.h"
#include "recording_backend.h"

namespace {

const forms::Text kCredits =
    u"K.A.L.D.U. by: Tolvane\r\nPlease feel Free to Distribute\r\nClick to Exit";

struct Started : LauncherOnRecorder {
  explicit Started(const std::string& ini) { Start(ini); }
  // Moves the pointer over the centre of a control, with some button and shift state.
  void MoveOver(forms::Control& c, int buttons = 0, int shift = 0) {
    const forms::PixelRect& r = c.Rect();
    form.PointerMove(buttons, shift, r.left + r.width / 2, r.top + r.height / 2);
  }
};

struct TextCase {
  const char* moves;  // T: launch picture, L: label, S: background, C: central figure
  const char16_t* expected;
};

class LabelTextTable : public testing::TestWithParam<TextCase> {};

TEST_P(LabelTextTable, LastMoveOverTopOrLabelDecides) {
  Started s("app,My App,0,0,0,False");
  // Moves at odd positions, counted from 0, hold the right button and the others hold none: in
  // "TLS" only the L move has it.
  for (const char* m = GetParam().moves; *m; ++m) {
    forms::Control& c = *m == 'T'   ? s.form.imgTop
                        : *m == 'L' ? s.form.lblSubj
                        : *m == 'C' ? s.form.imgCenter
                                    : s.form.imgSkin;
    // Buttons and shift keys held change nothing.
    s.MoveOver(c, static_cast<int>((m - GetParam().moves) % 2) * forms::kRightButton,
               forms::kShiftMask);
  }
  // For "LTC", L sets the credits, T replaces them with the launch text, and C leaves that in
  // place.
  EXPECT_EQ(s.form.lblSubj.Caption(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LabelTextTable,
    testing::Values(TextCase{"", u"K.A.L.D.U."}, TextCase{"SC", u"K.A.L.D.U."},
                    TextCase{"T", u"Launch: My App"}, TextCase{"TTTT", u"Launch: My App"},
                    TextCase{"L", kCredits.c_str()}, TextCase{"TL", kCredits.c_str()},
                    TextCase{"LT", u"Launch: My App"}, TextCase{"TLS", kCredits.c_str()},
                    TextCase{"LTC", u"Launch: My App"}, TextCase{"LTL", kCredits.c_str()}));

TEST(LabelText, EmptyNameKeepsTheBlank) {
  // The empty second line is read as an empty name. The file then ends before the colours, which
  // does not stop the start-up.
  Started s("app\n\n");
  s.MoveOver(s.form.imgTop);
  EXPECT_EQ(s.form.lblSubj.Caption(), u"Launch: ");
}

TEST(LabelText, NameGoesInUnchanged) {
  // In the quoted item the comma and outer blanks are kept and each doubled quote becomes one, so
  // three blanks follow the colon: one from the prefix, two from the name.
  Started s("app,\"  spaced, \"\"quoted\"\"  \",0,0,0,False");
  s.MoveOver(s.form.imgTop);
  EXPECT_EQ(s.form.lblSubj.Caption(), u"Launch:   spaced, \"quoted\"  ");
}

TEST(LabelText, ColourAndRectangleNeverChange) {
  Started s("app,App,10,20,30,False");
  const forms::PixelRect before = s.form.lblSubj.Rect();
  s.MoveOver(s.form.lblSubj);
  s.MoveOver(s.form.imgTop);
  // Red is the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which gives 0x1E140A.
  EXPECT_EQ(s.form.lblSubj.ForeColour(), 0x1E140Au);
  EXPECT_EQ(s.form.lblSubj.Rect().left, before.left);
  EXPECT_EQ(s.form.lblSubj.Rect().width, before.width);
  EXPECT_EQ(s.form.lblSubj.Rect().height, before.height);
}

TEST(LabelClick, UnloadsWithoutLaunching) {
  Started s("app,App,0,0,0,False");
  const forms::PixelRect& r = s.form.lblSubj.Rect();
  s.form.PointerDown(forms::kLeftButton, 0, r.left + 5, r.top + 5);
  // The release is a pixel away from the press but still on the label, so it counts as a click.
  s.form.PointerUp(forms::kLeftButton, 0, r.left + 6, r.top + 6);
  EXPECT_TRUE(s.backend.unloaded);
  EXPECT_TRUE(s.form.Unloaded());
}

TEST(LabelClick, RightButtonOrReleaseElsewhereIsNoClick) {
  Started s("app,App,0,0,0,False");
  const forms::PixelRect& r = s.form.lblSubj.Rect();
  s.form.PointerDown(forms::kRightButton, 0, r.left + 5, r.top + 5);
  s.form.PointerUp(forms::kRightButton, 0, r.left + 5, r.top + 5);
  s.form.PointerDown(forms::kLeftButton, 0, r.left + 5, r.top + 5);
  s.form.PointerUp(forms::kLeftButton, 0, 2, 2);
  EXPECT_FALSE(s.backend.unloaded);
}

}  // namespace
