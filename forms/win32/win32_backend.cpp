/*
 * Runs one form in a popup window. System messages enter through WindowProcedure, pass to Handle,
 * and end in the form's pointer and unload calls or in painting. CreateFormWindow has to come
 * before showing or painting, since it fixes the pixel sizes and builds the back buffer that
 * Repaint fills and OnPaint copies from. Invalidate only marks that buffer stale, and the drawing
 * waits for the next WM_PAINT. A handler's exception is parked in pending_, which keeps later
 * messages from the form until ShowFormWindow or RunMessageLoop raises it.
 */
#include "forms/win32/win32_backend.h"

#include <objbase.h>
#include <windowsx.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "forms/error.h"
#include "forms/form.h"

namespace forms {
namespace {

constexpr wchar_t kWindowClass[] = L"KalduForm";
constexpr int kIconGroup = 1;

// Rounds to the nearest pixel, and in the default rounding mode an exact half goes to the even
// one: at 12 twips per pixel, 30 twips are 2.5 and give 2.
int Pixels(int twips, float twipsPerPixel) {
  return static_cast<int>(std::nearbyint(twips / static_cast<double>(twipsPerPixel)));
}

// Copying unit by unit is enough, because wchar_t is a UTF-16 unit on Windows.
std::wstring Wide(const Text& text) { return std::wstring(text.begin(), text.end()); }

std::string LastErrorMessage() {
  // Read before anything else, as further system calls may overwrite the code.
  const DWORD code = GetLastError();
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, 512, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  if (length == 0) return "system error " + std::to_string(code);
  return EncodeUtf8(Text(buffer, buffer + length));
}

// Bytes of kaldu.ini that are not UTF-8 are read in the system's ANSI code page.
char16_t AnsiByte(unsigned char byte) {
  const char in = static_cast<char>(byte);
  wchar_t out = 0;
  if (MultiByteToWideChar(CP_ACP, 0, &in, 1, &out, 1) != 1) return u'\uFFFD';
  return static_cast<char16_t>(out);
}

// Mouse messages carry Shift and Ctrl in their key flags but not Alt, so Alt comes from the key
// state, which is negative while the key is down.
int ShiftOf(WPARAM keys) {
  return ((keys & MK_SHIFT) ? kShiftMask : 0) | ((keys & MK_CONTROL) ? kCtrlMask : 0) |
         (GetKeyState(VK_MENU) < 0 ? kAltMask : 0);
}

int ButtonsHeld(WPARAM keys) {
  return ((keys & MK_LBUTTON) ? kLeftButton : 0) | ((keys & MK_RBUTTON) ? kRightButton : 0) |
         ((keys & MK_MBUTTON) ? kMiddleButton : 0);
}

}  // namespace

Win32Backend::Win32Backend() : instance_(GetModuleHandleW(nullptr)) {
  // The shell's open call may reach COM handlers, which want an apartment on this thread.
  comInitialised_ =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));

  // Without a screen DC, or with a zero answer, the fields keep their default of 96.
  if (HDC screen = GetDC(nullptr)) {
    const int x = GetDeviceCaps(screen, LOGPIXELSX);
    const int y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (x > 0) dotsPerInchX_ = x;
    if (y > 0) dotsPerInchY_ = y;
  }
  // An inch has 1440 twips, so 96 dots per inch give 15 twips per pixel and 144 give 10.
  twipsPerPixelX_ = static_cast<float>(1440.0 / dotsPerInchX_);
  twipsPerPixelY_ = static_cast<float>(1440.0 / dotsPerInchY_);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Backend::WindowProcedure;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kIconGroup));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  windowClass_ = RegisterClassExW(&wc);
  if (!windowClass_) {
    // The reason is fetched before CoUninitialize can change the last error. COM is released by
    // hand because the destructor does not run for a constructor that throws.
    const std::string reason = LastErrorMessage();
    if (comInitialised_) CoUninitialize();
    throw Error(kInvalidProcedureCall, "cannot register the window class: " + reason);
  }
}

Win32Backend::~Win32Backend() {
  if (window_) {
    // No message of the dying window may reach this object any more.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
  // first.
  if (bufferDc_) {
    SelectObject(bufferDc_, oldBuffer_);
    DeleteDC(bufferDc_);
  }
  if (buffer_) DeleteObject(buffer_);
  if (font_) DeleteObject(font_);
  // A class can be unregistered only once its windows are gone, hence after DestroyWindow.
  UnregisterClassW(kWindowClass, instance_);
  if (comInitialised_) CoUninitialize();
}

Text Win32Backend::ProgramDirectory() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      throw Error(kPathFileAccessError,
                  "cannot find the program's directory: " + LastErrorMessage());
    }
    // A result equal to the buffer size means the path was cut off, so only a smaller one is
    // accepted. Otherwise the buffer doubles from 260 up to 66560 units, the last size tried.
    if (n < buffer.size()) {
      Text path(buffer.data(), buffer.data() + n);
      const std::size_t separator = path.rfind(u'\\');
      if (separator == Text::npos) {
        throw Error(kPathFileAccessError,
                    "cannot find the program's directory in " + EncodeUtf8(path));
      }
      // The separator goes too: C:\app\x.exe becomes C:\app.
      path.resize(separator);
      return path;
    }
    if (buffer.size() >= 0x10000) {
      throw Error(kPathFileAccessError, "cannot find the program's directory: path too long");
    }
    buffer.resize(buffer.size() * 2);
  }
}

ByteFallback Win32Backend::TextFallback() const { return AnsiByte; }

void Win32Backend::CreateFormWindow(Form& form) {
  // The form is borrowed and must outlive its use here. The insets below must be set before
  // CreateWindowExW, which sends WM_NCCALCSIZE before it returns.
  form_ = &form;
  const WindowLayout& layout = form.Layout();
  insets_.left = Pixels(layout.clientLeft, twipsPerPixelX_);
  insets_.top = Pixels(layout.clientTop, twipsPerPixelY_);
  insets_.right = Pixels(layout.frameRight, twipsPerPixelX_);
  insets_.bottom = Pixels(layout.frameBottom, twipsPerPixelY_);
  clientWidth_ = Pixels(layout.clientWidth, twipsPerPixelX_);
  clientHeight_ = Pixels(layout.clientHeight, twipsPerPixelY_);
  const int width = insets_.left + clientWidth_ + insets_.right;
  const int height = insets_.top + clientHeight_ + insets_.bottom;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

  const std::wstring caption = Wide(layout.caption);
  // A popup: the frame is ours (WM_NCCALCSIZE), so the client area sits exactly at the insets.
  CreateWindowExW(0, kWindowClass, caption.c_str(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                  width, height, nullptr, nullptr, instance_, this);
  // WindowProcedure stores the handle during WM_NCCREATE, so window_ is tested in place of the
  // return value.
  if (!window_)
    throw Error(kInvalidProcedureCall, "cannot create the window: " + LastErrorMessage());
  SetWindowTextW(window_, caption.c_str());

  HDC screen = GetDC(window_);
  bufferDc_ = CreateCompatibleDC(screen);
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and a bitmap compatible
  // with it would have no colours.
  buffer_ = CreateCompatibleBitmap(screen, clientWidth_, clientHeight_);
  ReleaseDC(window_, screen);
  if (!bufferDc_ || !buffer_) {
    throw Error(kInvalidProcedureCall, "cannot create the window's back buffer");
  }
  oldBuffer_ = SelectObject(bufferDc_, buffer_);
  dirty_ = true;
}

HWND Win32Backend::WindowHandle() const {
  if (!window_) throw Error(kInvalidProcedureCall, "the window does not exist");
  return window_;
}

void Win32Backend::ShowFormWindow() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  // Both calls above may run handlers directly, so a failure in the first paint is already parked
  // here.
  RethrowPending();
}

// The control does not matter, since the whole client area is drawn anew.
void Win32Backend::Invalidate(const Control&) {
  dirty_ = true;
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

void Win32Backend::RunMessageLoop() {
  MSG msg;
  // The flags are looked at only between messages and GetMessageW blocks, so whoever sets one also
  // calls WakeMessageLoop.
  while (!unloaded_ && !pending_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1)
      throw Error(kInvalidProcedureCall, "the message loop failed: " + LastErrorMessage());
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (unloaded_ && window_) DestroyWindow(window_);
  RethrowPending();
}

void Win32Backend::Unload() {
  // Only a flag is set, so a handler can call this while its window still exists; the loop
  // destroys the window after the handler has returned.
  unloaded_ = true;
  WakeMessageLoop();
}

void Win32Backend::ShowMessageBox(const std::string& message) {
  // The box has no owner, so nothing disables the form; hiding it keeps clicks away while the box
  // runs its own message loop.
  if (window_) ShowWindow(window_, SW_HIDE);
  const std::wstring text = Wide(DecodeUtf8(message));
  const std::wstring title = Wide(form_ ? form_->Layout().caption : Text(u"K.A.L.D.U."));
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

void Win32Backend::WakeMessageLoop() {
  // WM_NULL does nothing itself but makes a waiting GetMessageW return.
  if (window_) PostMessageW(window_, WM_NULL, 0, 0);
}

void Win32Backend::RethrowPending() {
  // Emptied before the throw, so the same failure is raised once and handlers can run again
  // afterwards.
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}

LRESULT CALLBACK Win32Backend::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  Win32Backend* self = nullptr;
  // The creation parameter brings the object in. Messages that arrive before this one find no
  // pointer and get the default handling.
  if (message == WM_NCCREATE) {
    self = static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  } else {
    self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // After a failure no handler runs until the loop has raised it.
  if (!self || self->pending_) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    self->pending_ = std::current_exception();
    self->WakeMessageLoop();
    return 0;
  }
}

LRESULT Win32Backend::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCALCSIZE:
      OnNcCalcSize(wParam, lParam);
      return 0;
    case WM_NCPAINT:
      OnNcPaint();
      return 0;
    // -1: change the active state without drawing a caption we do not have.
    case WM_NCACTIVATE:
      return DefWindowProcW(window_, message, wParam, -1);
    case WM_ERASEBKGND:
      // Claims the background as erased, since OnPaint covers the invalid area from the buffer and
      // erasing first would flicker.
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_LBUTTONDOWN:
      OnButtonDown(kLeftButton, wParam, lParam);
      return 0;
    case WM_RBUTTONDOWN:
      OnButtonDown(kRightButton, wParam, lParam);
      return 0;
    case WM_MBUTTONDOWN:
      OnButtonDown(kMiddleButton, wParam, lParam);
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(kLeftButton, wParam, lParam);
      return 0;
    case WM_RBUTTONUP:
      OnButtonUp(kRightButton, wParam, lParam);
      return 0;
    case WM_MBUTTONUP:
      OnButtonUp(kMiddleButton, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, lParam);
      return 0;
    case WM_NCLBUTTONDOWN:
      return OnNcLButtonDown(wParam, lParam);
    case WM_CAPTURECHANGED:
      // Another window took the pointer: the press is over for the form.
      if (form_ && reinterpret_cast<HWND>(lParam) != window_) form_->CancelPointer();
      return 0;
    case WM_CLOSE:
      // The default handling would destroy the window at once, so the request goes to the form
      // instead.
      if (form_) form_->Unload();
      return 0;
    case WM_NCDESTROY: {
      // The member is cleared first so that nothing uses the dead handle later; the local copy
      // serves the final default call.
      HWND dying = std::exchange(window_, nullptr);
      return DefWindowProcW(dying, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void Win32Backend::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
  // Both forms of the message start with the proposed window rectangle.
  RECT& r = wParam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                   : *reinterpret_cast<RECT*>(lParam);
  // What remains becomes the client area: a 300 by 200 window with insets of 5, 20, 5 and 5 leaves
  // 290 by 175.
  r.left += insets_.left;
  r.top += insets_.top;
  r.right -= insets_.right;
  r.bottom -= insets_.bottom;
}

void Win32Backend::OnNcPaint() {
  HDC dc = GetWindowDC(window_);
  if (!dc) return;
  RECT outer;
  GetWindowRect(window_, &outer);
  // A window DC has its origin at the window's corner, so the screen rectangle is moved to 0, 0.
  OffsetRect(&outer, -outer.left, -outer.top);
  // Keeps the frame's fill off the client area.
  ExcludeClipRect(dc, insets_.left, insets_.top, insets_.left + clientWidth_,
                  insets_.top + clientHeight_);
  HBRUSH brush = CreateSolidBrush(form_ ? form_->Layout().backColour : kWhite);
  FillRect(dc, &outer, brush);
  DeleteObject(brush);
  ReleaseDC(window_, dc);
}

void Win32Backend::OnPaint() {
  PAINTSTRUCT ps;
  // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(window_, &ps);
  if (dirty_) Repaint();
  const RECT& r = ps.rcPaint;
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, bufferDc_, r.left, r.top, SRCCOPY);
  EndPaint(window_, &ps);
}

HFONT Win32Backend::FontFor(const Control& label) {
  const FontSpec& wanted = label.Font();
  const std::string key = wanted.face + '/' + std::to_string(wanted.points) + '/' +
                          std::to_string(wanted.weight) + '/' + std::to_string(wanted.italic) +
                          std::to_string(wanted.underline) + std::to_string(wanted.strikeThrough) +
                          '/' + std::to_string(wanted.charset);
  // One font is kept, and a label with another key replaces it. Deleting the old one is possible
  // because Repaint deselects the font after each label.
  if (font_ && key == fontKey_) return font_;
  if (font_) DeleteObject(font_);
  std::wstring face = Wide(DecodeUtf8(wanted.face));
  // LF_FACESIZE counts the terminating null, so one unit less is left for the name.
  if (face.size() >= LF_FACESIZE) face.resize(LF_FACESIZE - 1);
  // A negative height asks for the character height without internal leading: 12 points at 96 dots
  // per inch give -16.
  font_ = CreateFontW(-MulDiv(wanted.points, dotsPerInchY_, 72), 0, 0, 0, wanted.weight,
                      wanted.italic, wanted.underline, wanted.strikeThrough,
                      static_cast<DWORD>(wanted.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str());
  fontKey_ = key;
  return font_;
}

void Win32Backend::Repaint() {
  RECT all{0, 0, clientWidth_, clientHeight_};
  HBRUSH brush = CreateSolidBrush(form_->Layout().backColour);
  FillRect(bufferDc_, &all, brush);
  DeleteObject(brush);

  const auto& controls = form_->Controls();
  // Drawn from last to first, so the first control in the list ends up on top.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    const Control& c = **it;
    const PixelRect& r = c.Rect();
    if (c.Kind() == ControlKind::kLabel) {
      const std::wstring text = Wide(c.Caption());
      RECT box{r.left, r.top, r.left + r.width, r.top + r.height};
      HGDIOBJ oldFont = nullptr;
      if (HFONT font = FontFor(c)) oldFont = SelectObject(bufferDc_, font);
      SetBkMode(bufferDc_, TRANSPARENT);
      SetTextColor(bufferDc_, c.ForeColour());
      // Label text is shown as written: an '&' is no mnemonic here, as on X11.
      DrawTextW(bufferDc_, text.c_str(), static_cast<int>(text.size()), &box,
                DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
      if (oldFont) SelectObject(bufferDc_, oldFont);
    } else if (const PicturePtr& p = c.Picture(); p && p->width > 0 && p->height > 0) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = p->width;
      info.bmiHeader.biHeight = -p->height;  // rows from the top, as the picture holds them
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB is a 32-bit BI_RGB pixel
      info.bmiHeader.biCompression = BI_RGB;
      // Source and target sizes are equal, so the picture is neither scaled nor fitted to the
      // control's rectangle.
      StretchDIBits(bufferDc_, r.left, r.top, p->width, p->height, 0, 0, p->width, p->height,
                    p->pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
  }
  // Cleared last, so an exception on the way leaves the buffer marked stale.
  dirty_ = false;
}

void Win32Backend::OnButtonDown(int button, WPARAM wParam, LPARAM lParam) {
  // The pressed control keeps the pointer until release, even outside the window.
  if (GetCapture() != window_) SetCapture(window_);
  // The macros keep the sign. With the pointer captured, a position 5 pixels left of the client
  // area arrives as -5, where LOWORD would give 65531.
  form_->PointerDown(button, ShiftOf(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

void Win32Backend::OnButtonUp(int button, WPARAM wParam, LPARAM lParam) {
  // Must precede ReleaseCapture, which sends WM_CAPTURECHANGED and so cancels the press. The flags
  // no longer include the button just released, so capture lasts until the last held button is up.
  form_->PointerUp(button, ShiftOf(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  if (ButtonsHeld(wParam) == 0 && GetCapture() == window_) ReleaseCapture();
}

void Win32Backend::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  form_->PointerMove(ButtonsHeld(wParam), ShiftOf(wParam), GET_X_LPARAM(lParam),
                     GET_Y_LPARAM(lParam));
}

LRESULT Win32Backend::OnNcLButtonDown(WPARAM wParam, LPARAM lParam) {
  // On the caption hit code the default handling runs the system's window move, which
  // returns when the button is up; the press it took is no longer the form's.
  const LRESULT result = DefWindowProcW(window_, WM_NCLBUTTONDOWN, wParam, lParam);
  if (wParam == HTCAPTION && form_) form_->CancelPointer();
  return result;
}

}  // namespace forms
