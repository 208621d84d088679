/*
 * Builds a form's controls from its layout and passes pointer input to the handlers bound to them.
 * A press picks its target by hit test and keeps it in the shared press state, so moves go to that
 * target until a release or a cancel clears it. After Unload, pointer input and redraw requests
 * are dropped.
 */
#include "forms/form.h"

#include "forms/error.h"

namespace forms {

Form::Form(Runtime& runtime, const WindowLayout& layout) : runtime_(runtime), layout_(layout) {
  const float tx = runtime.TwipsPerPixelX();
  const float ty = runtime.TwipsPerPixelY();
  // Keeps the layout's order, front to back, on which HitTest relies when it returns the first
  // match.
  for (const ControlLayout& c : layout_.controls) {
    controls_.push_back(std::make_unique<Control>(*this, c, tx, ty));
  }
}

Control& Form::ControlNamed(std::string_view name) {
  for (auto& c : controls_) {
    if (c->Name() == name) return *c;
  }
  throw Error(kInvalidProcedureCall, "no control named " + std::string(name));
}

void Form::Bind(std::string_view target, Event event, Handler handler) {
  // The form's own name is tried first and stored as nullptr; an unknown name throws from
  // ControlNamed.
  const Control* control = target == layout_.name ? nullptr : &ControlNamed(target);
  bindings_.push_back({control, event, std::move(handler)});
}

Control* Form::HitTest(int x, int y) const {
  for (const auto& c : controls_) {
    if (c->Rect().Contains(x, y)) return c.get();
  }
  return nullptr;
}

void Form::Raise(const Control* target, Event event, const MouseArgs& args) {
  for (const Binding& b : bindings_) {
    // The first match ends the search, so a second binding for the same target and event is not
    // called.
    if (b.target == target && b.event == event) {
      b.handler(args);
      return;
    }
  }
}

void Form::RaiseLoad() { Raise(nullptr, Event::kLoad, {}); }

void Form::PointerDown(int button, int shift, int x, int y) {
  if (unloaded_) return;
  const Control* target = HitTest(x, y);
  if (!pressed_) {
    // The control that takes the first press keeps the pointer until every button is up.
    pressed_ = true;
    pressTarget_ = target;
  } else {
    target = pressTarget_;
  }
  if (button == kLeftButton) leftClickPending_ = true;
  Raise(target, Event::kMouseDown, {button, shift, x, y});
}

void Form::PointerMove(int buttons, int shift, int x, int y) {
  if (unloaded_) return;
  const Control* target = pressed_ ? pressTarget_ : HitTest(x, y);
  Raise(target, Event::kMouseMove, {buttons, shift, x, y});
}

void Form::PointerUp(int button, int shift, int x, int y) {
  (void)shift;
  if (unloaded_ || !pressed_) return;
  const Control* target = pressTarget_;
  // Evaluated before the press state is cleared below. A left press released over another control
  // gives no click.
  const bool click = button == kLeftButton && leftClickPending_ && HitTest(x, y) == target;
  if (button == kLeftButton) leftClickPending_ = false;
  // The back end reports the last button up with no buttons left held.
  pressed_ = false;
  pressTarget_ = nullptr;
  leftClickPending_ = false;
  if (click) Raise(target, Event::kClick, {});
}

void Form::CancelPointer() {
  pressed_ = false;
  pressTarget_ = nullptr;
  leftClickPending_ = false;
}

void Form::Unload() {
  if (unloaded_) return;
  // Set before the back end is called, so a nested Unload returns at once.
  unloaded_ = true;
  runtime_.GetBackend().Unload();
}

void Form::ControlChanged(const Control& control) {
  if (!unloaded_) runtime_.GetBackend().Invalidate(control);
}

}  // namespace forms
