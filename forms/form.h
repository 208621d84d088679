#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/control.h"
#include "forms/layout.h"
#include "forms/runtime.h"

namespace forms {

enum class Event { kLoad, kMouseDown, kMouseMove, kClick };

enum MouseButton : int { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
enum ShiftState : int { kShiftMask = 1, kCtrlMask = 2, kAltMask = 4 };

// What a mouse event passes: the button(s), the shift state and the pointer in client pixels.
struct MouseArgs {
  int button = 0;
  int shift = 0;
  int x = 0;
  int y = 0;
};

// A window built from its stored layout. Pointer input from the back end is
// turned here into events of the frontmost control under the pointer, or of the form itself.
class Form {
 public:
  using Handler = std::function<void(const MouseArgs&)>;

  Form(Runtime& runtime, const WindowLayout& layout);
  virtual ~Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Runtime& rt() { return runtime_; }
  const WindowLayout& Layout() const { return layout_; }
  const std::string& Name() const { return layout_.name; }
  // Front to back.
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  Control& ControlNamed(std::string_view name);

  // `target` is a control's name or the form's own.
  void Bind(std::string_view target, Event event, Handler handler);

  // The frontmost control under a client point; nullptr where the form itself lies.
  Control* HitTest(int x, int y) const;

  void RaiseLoad();
  void PointerDown(int button, int shift, int x, int y);
  void PointerMove(int buttons, int shift, int x, int y);
  void PointerUp(int button, int shift, int x, int y);
  // The platform took the pointer (a window move): forget the press.
  void CancelPointer();

  void Unload();
  bool Unloaded() const { return unloaded_; }

  // Called by controls whose look changed.
  void ControlChanged(const Control& control);

 private:
  struct Binding {
    const Control* target;  // nullptr: the form
    Event event;
    Handler handler;
  };
  void Raise(const Control* target, Event event, const MouseArgs& args);

  Runtime& runtime_;
  WindowLayout layout_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<Binding> bindings_;
  bool pressed_ = false;                  // a button is held since a press on this form
  const Control* pressTarget_ = nullptr;  // the control that took the press (nullptr: the form)
  bool leftClickPending_ = false;
  bool unloaded_ = false;
};

}  // namespace forms
