/*
 * Describes the launcher window as data: the frame, a label and five images, whose built-in
 * pictures are decoded while the layout is built, so a missing one throws from here.
 */
#include "launcher/stored_layout.h"

#include "launcher/built_in_pictures.h"

namespace {

forms::ControlLayout Image(const char* name, int left, int top, int width, int height,
                           std::string_view pictureFile) {
  forms::ControlLayout c;
  c.name = name;
  c.kind = forms::ControlKind::kImage;
  c.left = left;
  c.top = top;
  c.width = width;
  c.height = height;
  c.picture = BuiltInPicture(pictureFile);
  return c;
}

forms::WindowLayout MakeLayout() {
  forms::WindowLayout w;
  w.name = "frmKALDU";
  w.caption = u"K.A.L.D.U.";
  w.backColour = forms::kWhite;
  // Sizes are in twips: at 15 per pixel the client area is 516 by 529 pixels.
  w.clientWidth = 7740;
  w.clientHeight = 7935;
  w.clientLeft = 60;
  w.clientTop = 345;
  w.frameRight = 60;
  w.frameBottom = 60;
  w.centreOnScreen = true;

  forms::ControlLayout label;
  label.name = "lblSubj";
  label.kind = forms::ControlKind::kLabel;
  label.left = 2640;
  label.top = 5520;
  label.width = 2535;
  label.height = 1575;
  label.text = u"K.A.L.D.U.";
  label.foreColour = forms::kBlack;
  label.font = {"MS Sans Serif", 12, 700, false, false, false, 0};

  // imgSkin fills the client area, so it must stay last, behind the others.
  w.controls = {
      Image("imgRight", 5040, 2400, 1485, 3000, "right.bmp"),
      Image("imgLeft", 1200, 2400, 1485, 3000, "left.bmp"),
      label,
      Image("imgTop", 2760, 1200, 2250, 1125, "top.bmp"),
      Image("imgCenter", 2880, 2400, 2040, 3030, "center.bmp"),
      Image("imgSkin", 0, 0, 7740, 7935, "background.bmp"),
  };
  w.icon = BuiltInIcon();
  return w;
}

}  // namespace

const forms::WindowLayout& KalduLayout() {
  // Built on the first call; if that throws, the next call tries again.
  static const forms::WindowLayout layout = MakeLayout();
  return layout;
}
