/*
 * Checks which pointer presses make the launcher's window move, by sending PointerDown to the form
 * and then reading the recording back end's counters. A press on imgSkin, or where no control
 * lies, must release the pointer and then begin one move. A press on the controls in front of it
 * must do neither. The form is started first, because the presses are aimed by the rectangles its
 * controls have after start-up.
 */
#include <gtest/gtest.h>

#include "forms/form.h"
#include "launcher/frm_kaldu.h"
#include "recording_backend.h"

namespace {

struct Started : LauncherOnRecorder {
  Started() { Start("app\nApp\n0,0,0\nFalse\n"); }
  // A press at the centre of a control, or at a client point.
  void PressOn(const forms::Control& c, int button, int shift = 0) {
    form.PointerDown(button, shift, c.Rect().left + c.Rect().width / 2,
                     c.Rect().top + c.Rect().height / 2);
  }
};

struct PressCase {
  int button;
  int shift;
};
void PrintTo(const PressCase& c, std::ostream* out) {
  *out << "button " << c.button << " shift " << c.shift;
}

class BackgroundPressTest : public testing::TestWithParam<PressCase> {};

TEST_P(BackgroundPressTest, ReleasesThePointerThenStartsAMove) {
  Started s;
  // The gap between imgTop and imgCenter belongs to imgSkin.
  const forms::Control& top = s.form.imgTop;
  const int x = top.Rect().left + top.Rect().width / 2;
  const int y = top.Rect().top + top.Rect().height + 2;
  ASSERT_EQ(s.form.HitTest(x, y), &s.form.imgSkin);
  s.form.PointerDown(GetParam().button, GetParam().shift, x, y);
  EXPECT_EQ(s.backend.moves, 1);
  EXPECT_EQ(s.backend.pointerReleases, 1);
  // BeginMove stores the release count of that moment, so a single 1 proves that the release came
  // before the move. The two totals above would be the same in the reverse order.
  EXPECT_EQ(s.backend.releasesAtMove, std::vector<int>{1});
}

INSTANTIATE_TEST_SUITE_P(
    AnyButtonAnyShift, BackgroundPressTest,
    testing::Values(PressCase{forms::kLeftButton, 0}, PressCase{forms::kRightButton, 0},
                    PressCase{forms::kMiddleButton, 0},
                    PressCase{forms::kLeftButton, forms::kShiftMask},
                    PressCase{forms::kRightButton, forms::kCtrlMask | forms::kAltMask}));

TEST(DragMove, FrontControlsStartNoMove) {
  Started s;
  for (forms::Control* c :
       {&s.form.imgTop, &s.form.imgCenter, &s.form.imgLeft, &s.form.imgRight, &s.form.lblSubj}) {
    s.PressOn(*c, forms::kLeftButton);
    // Drops the press without a PointerUp, so it is not completed as a click before the next
    // control's turn.
    s.form.CancelPointer();
    EXPECT_EQ(s.backend.moves, 0) << c->Name();
  }
  EXPECT_EQ(s.backend.pointerReleases, 0);
}

// Where imgSkin leaves the client area uncovered, the window's own handler moves it.
TEST(DragMove, UncoveredClientAreaMovesTheWindow) {
  Started s;
  const auto skin = s.form.imgSkin.Rect();
  // The new picture is half as wide as the old rectangle: with a width of 100 it covers x 0 to 49,
  // and the press at x 98 lands beside it.
  s.form.imgSkin.SetPicture(std::make_shared<forms::Picture>(forms::Picture{
      skin.width / 2, skin.height, std::vector<std::uint32_t>(skin.width / 2 * skin.height)}));
  const int x = skin.width - 2;
  const int y = 2;
  ASSERT_EQ(s.form.HitTest(x, y), nullptr);
  s.form.PointerDown(forms::kRightButton, 0, x, y);
  EXPECT_EQ(s.backend.moves, 1);
  EXPECT_EQ(s.backend.releasesAtMove, std::vector<int>{1});
}

}  // namespace
