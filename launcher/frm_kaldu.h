#pragma once
#include <cstdint>

#include "forms/form.h"
#include "forms/platform_api.h"

// The launcher's one window.
class frmKALDU : public forms::Form {
 public:
  explicit frmKALDU(forms::Runtime& runtime);

  // Window state, filled from kaldu.ini at start-up.
  forms::Text strLaunchTarget;
  forms::Text strLaunchName;
  std::int16_t intRed = 0;
  std::int16_t intGreen = 0;
  std::int16_t intBlue = 0;
  forms::Text strUseSkin;

  forms::Control& imgRight;
  forms::Control& imgLeft;
  forms::Control& lblSubj;
  forms::Control& imgTop;
  forms::Control& imgCenter;
  forms::Control& imgSkin;

  void Form_Load();
  void Form_MouseDown(const forms::MouseArgs& args);
  void imgSkin_MouseDown(const forms::MouseArgs& args);
  void imgTop_MouseMove(const forms::MouseArgs& args);
  void imgTop_Click();
  void lblSubj_MouseMove(const forms::MouseArgs& args);
  void lblSubj_Click();

  // A new region holding the window's ellipse, in pixels from its outer corner; the caller owns it.
  HRGN BuildWindowRegion();

 private:
  void RegionPhase();
  void ReadSettings();
  void ApplySettings();
  void SkinPicturePhase();
};
