#include "launcher/frm_kaldu.h"

#include "forms/ansi.h"
#include "forms/colour.h"
#include "forms/error.h"
#include "launcher/stored_layout.h"

namespace {

constexpr int kSettingsFile = 1;

const forms::Text kLaunchPrefix = u"Launch: ";
const forms::Text kCredits =
    u"K.A.L.D.U. by: Tolvane\r\nPlease feel Free to Distribute\r\nClick to Exit";

}  // namespace

frmKALDU::frmKALDU(forms::Runtime& runtime)
    : forms::Form(runtime, KalduLayout()),
      imgRight(ControlNamed("imgRight")),
      imgLeft(ControlNamed("imgLeft")),
      lblSubj(ControlNamed("lblSubj")),
      imgTop(ControlNamed("imgTop")),
      imgCenter(ControlNamed("imgCenter")),
      imgSkin(ControlNamed("imgSkin")) {
  using forms::Event;
  Bind("frmKALDU", Event::kLoad, [this](const forms::MouseArgs&) { Form_Load(); });
  Bind("frmKALDU", Event::kMouseDown, [this](const forms::MouseArgs& a) { Form_MouseDown(a); });
  Bind("imgSkin", Event::kMouseDown, [this](const forms::MouseArgs& a) { imgSkin_MouseDown(a); });
  Bind("imgTop", Event::kMouseMove, [this](const forms::MouseArgs& a) { imgTop_MouseMove(a); });
  Bind("imgTop", Event::kClick, [this](const forms::MouseArgs&) { imgTop_Click(); });
  Bind("lblSubj", Event::kMouseMove, [this](const forms::MouseArgs& a) { lblSubj_MouseMove(a); });
  Bind("lblSubj", Event::kClick, [this](const forms::MouseArgs&) { lblSubj_Click(); });
}

void frmKALDU::Form_Load() {
  strUseSkin = u"False";
  RegionPhase();
  rt().OpenForInput(rt().AppPath() + forms::Runtime::LocalName(u"\\kaldu.ini"), kSettingsFile);

  bool allRead = false;
  try {  // read trap: a failed read resumes at the upper-casing, untrapped
    ReadSettings();
    allRead = true;
  } catch (const forms::Error&) {
  }
  if (!allRead) {
    ApplySettings();
    return;
  }
  try {  // finish trap: any failure from the close on ends the handler quietly
    rt().Close(kSettingsFile);
    ApplySettings();
  } catch (const forms::Error&) {
  }
}

void frmKALDU::ReadSettings() {
  rt().InputText(kSettingsFile, strLaunchTarget);
  rt().InputText(kSettingsFile, strLaunchName);
  rt().InputInteger(kSettingsFile, intRed);
  rt().InputInteger(kSettingsFile, intGreen);
  rt().InputInteger(kSettingsFile, intBlue);
  rt().InputText(kSettingsFile, strUseSkin);
}

void frmKALDU::ApplySettings() {
  strUseSkin = forms::UpperCase(strUseSkin);
  lblSubj.SetForeColour(forms::ComposeColour(intRed, intGreen, intBlue));
  if (strUseSkin == u"TRUE" || strUseSkin == u"T") SkinPicturePhase();
}

// The window region comes with the region layer.
void frmKALDU::RegionPhase() {}

// Each slot is loaded, then set, before the next is tried: the first failure leaves the
// rest with their built-in pictures.
void frmKALDU::SkinPicturePhase() {
  const struct {
    forms::Control& control;
    const char16_t* file;
  } slots[] = {
      {imgSkin, u"\\skin\\background.bmp"}, {imgCenter, u"\\skin\\center.bmp"},
      {imgTop, u"\\skin\\top.bmp"},         {imgLeft, u"\\skin\\left.bmp"},
      {imgRight, u"\\skin\\right.bmp"},
  };
  for (const auto& slot : slots) {
    forms::PicturePtr picture =
        rt().LoadPicture(rt().AppPath() + forms::Runtime::LocalName(slot.file));
    slot.control.SetPicture(std::move(picture));
  }
}

void frmKALDU::Form_MouseDown(const forms::MouseArgs&) {}

void frmKALDU::imgSkin_MouseDown(const forms::MouseArgs&) {}

void frmKALDU::imgTop_MouseMove(const forms::MouseArgs&) {
  lblSubj.SetCaption(kLaunchPrefix + strLaunchName);
}

void frmKALDU::imgTop_Click() {
  const std::string target = forms::ToAnsi(strLaunchTarget);
  ShellExecuteA(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  Unload();
}

void frmKALDU::lblSubj_MouseMove(const forms::MouseArgs&) { lblSubj.SetCaption(kCredits); }

void frmKALDU::lblSubj_Click() { Unload(); }
