// Drives real programs inside a private Xvfb server for end-to-end tests:
// server and process lifetime, window lookup, screen read-back, synthetic
// pointer and keyboard input (XTest), shapes and window properties.
#ifndef KALDU_TESTS_E2E_X_HARNESS_H_
#define KALDU_TESTS_E2E_X_HARNESS_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// No X11 header here: their macros (None, Bool, IsViewable, ...) collide
// with GoogleTest and with ordinary names. These match Xlib's declarations.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long Atom;
typedef unsigned long KeySym;

namespace e2e {

using Duration = std::chrono::milliseconds;

// Polls `done` every `step` until it returns true or `timeout` passes. The
// failure message names `what` so a timed-out wait explains itself.
testing::AssertionResult WaitUntil(const std::function<bool()>& done, Duration timeout,
                                   const std::string& what, Duration step = Duration(20));

// ---------------------------------------------------------------------------
// Processes

struct ExitStatus {
  enum class Kind { kExited, kSignaled };
  Kind kind = Kind::kExited;
  int value = 0;  // exit code or signal number, depending on kind

  static ExitStatus Exited(int code) { return {Kind::kExited, code}; }
  static ExitStatus Signaled(int signal) { return {Kind::kSignaled, signal}; }
  bool ExitedWith(int code) const { return kind == Kind::kExited && value == code; }
  bool KilledBy(int signal) const { return kind == Kind::kSignaled && value == signal; }
  std::string Describe() const;  // "exit code 3", "signal 9 (Killed)"
  bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

struct ProcessOptions {
  // argv[0] is looked up in the child's PATH unless it contains a '/';
  // relative paths are resolved against the test's working directory.
  std::vector<std::string> argv{};
  std::string working_dir{};       // empty: the test's working directory
  std::vector<std::string> env{};  // "NAME=value", added to or replacing the
                                   // test's own environment
  std::vector<int> inherit_fds{};  // descriptors the child keeps (same number)
};

// A child process in its own process group, stdin from /dev/null, stdout and
// stderr captured to files. Destruction terminates the group (SIGTERM, then
// SIGKILL after a grace period) and reaps the child. Spawn failures throw
// std::runtime_error.
class Process {
 public:
  explicit Process(ProcessOptions options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  const std::vector<std::string>& argv() const { return options_.argv; }
  bool IsRunning();
  // nullopt if still running when the timeout passes.
  std::optional<ExitStatus> Wait(Duration timeout);
  // Signals the child only (not its group); no-op once it has been reaped.
  void Kill(int signal = SIGKILL);
  // Output so far; may be read while the child still runs.
  std::string Stdout() const;
  std::string Stderr() const;
  std::string Describe() const;  // "Xvfb (pid 1234)"

 private:
  void Reap(int wait_status);

  ProcessOptions options_;
  std::string capture_dir_;
  std::string stdout_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// ---------------------------------------------------------------------------
// Geometry and images

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& rect);

// Smallest rectangle covering all of `rects`; empty Rect for an empty list.
Rect BoundingBox(const std::vector<Rect>& rects);
// Point-in-shape test for a shape given as a rectangle list (as returned by
// XClient::ShapeRectangles, i.e. in window coordinates).
bool ShapeContains(const std::vector<Rect>& rects, int x, int y);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row-major, 0x00RRGGBB
  // Throws std::out_of_range outside the image.
  uint32_t At(int x, int y) const;
  bool operator==(const Image&) const = default;
};

// ---------------------------------------------------------------------------
// X client

struct XErrorRecord {
  unsigned long serial = 0;
  int error_code = 0;
  int request_code = 0;
  int minor_code = 0;
  unsigned long resource = 0;
  std::string text;  // e.g. "BadWindow (...) in X_GetWindowAttributes ..."
};

struct WindowInfo {
  Window window = 0;  // the client window (not a window manager frame)
  std::string name;   // _NET_WM_NAME or WM_NAME, UTF-8; empty if unnamed
  Rect geometry;      // root-relative
};

struct WmClass {
  std::string instance;
  std::string class_name;
};

// One connection to an X server. X errors on this connection (for example
// BadWindow from a window that vanished) are recorded instead of ending the
// process, and make the call that caused them fail. Calls returning nullopt
// or false leave the reason in LastFailure().
class XClient {
 public:
  // Retries the connection until `timeout`; throws std::runtime_error.
  explicit XClient(const std::string& display_name, Duration timeout = Duration(0));
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  int screen() const { return screen_; }
  Atom GetAtom(const std::string& name);
  const std::string& LastFailure() const { return last_failure_; }
  const std::vector<XErrorRecord>& Errors() const { return errors_; }

  // --- Windows
  // Searches the whole tree (any map state) for a window whose _NET_WM_NAME
  // or WM_NAME equals `title`; prefers a window carrying WM_STATE.
  std::optional<Window> FindWindowByName(const std::string& title, Duration timeout);
  testing::AssertionResult WaitMapped(Window window, Duration timeout);
  bool Viewable(Window window);  // map state IsViewable
  // Root-relative position of the window's inside, and its inside size.
  std::optional<Rect> Geometry(Window window);
  std::optional<pid_t> WindowPid(Window window);
  std::optional<std::string> WindowName(Window window);
  // Viewable top-level windows, bottom to top: clients inside window manager
  // frames, otherwise the root's InputOutput children.
  std::vector<WindowInfo> ListMappedWindows();
  // First viewable top-level window matching, or nullopt after `timeout`
  // (which is how a test asserts that no such window was mapped).
  std::optional<WindowInfo> WaitForWindow(const std::string& title, Duration timeout);
  std::optional<WindowInfo> WaitForWindow(const std::function<bool(const WindowInfo&)>& match,
                                          Duration timeout, const std::string& what);

  // --- Screen read-back (root window, so it shows what is on screen)
  // Throws std::invalid_argument for a region outside the screen and
  // std::runtime_error if the server refuses.
  Image Capture(int x, int y, int width, int height);
  // Captures every `interval` until two successive captures are equal.
  std::optional<Image> WaitStable(int x, int y, int width, int height, Duration timeout,
                                  Duration interval = Duration(50));

  // --- Synthetic input (XTest), root coordinates; throws without XTest.
  void MoveTo(int x, int y);
  void Press(unsigned int button);
  void Release(unsigned int button);
  void Click(int x, int y, unsigned int button = 1);
  // Press and release of the key producing `keysym` unshifted. (Not called
  // KeyPress: that is a macro in <X11/X.h>.)
  void PressKey(KeySym keysym);
  // Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
  bool RequestClose(Window window);

  // --- Shapes. `kind` is ShapeBounding, ShapeClip or ShapeInput from
  // <X11/extensions/shape.h>; rectangles are in window coordinates. An
  // unshaped window reports its full rectangle.
  std::optional<std::vector<Rect>> ShapeRectangles(Window window, int kind);

  // --- Properties
  // UTF8_STRING as is, STRING converted from Latin-1; nullopt if absent.
  std::optional<std::string> GetStringProperty(Window window, const std::string& atom);
  // Type CARDINAL, format 32.
  std::optional<std::vector<uint32_t>> GetCardinalProperty(Window window, const std::string& atom);
  std::optional<WmClass> GetWmClass(Window window);
  // _MOTIF_WM_HINTS present with the decorations flag set and no decorations.
  bool HasMotifNoDecorations(Window window);

 private:
  struct RawProperty {
    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 8
    std::vector<unsigned long> items;  // format 16 and 32, as Xlib returns
  };

  friend class XErrorRouter;  // records errors reported by Xlib

  // Runs `requests`, syncs, and fails if they returned false or caused an
  // X error; `what` prefixes the failure message.
  bool Guarded(const std::string& what, const std::function<bool()>& requests);
  std::optional<RawProperty> ReadProperty(Window window, const std::string& atom_name);
  bool HasProperty(Window window, const std::string& atom_name);
  std::optional<std::vector<Window>> Children(Window window);
  std::optional<Window> FindClientBelow(Window window, int depth);
  void CollectNamed(Window window, const std::string& title, int depth,
                    std::vector<Window>* matches, std::vector<std::string>* seen);
  void RequireXTest();
  void Fail(const std::string& message);

  Display* display_ = nullptr;
  Window root_ = 0;
  int screen_ = 0;
  std::map<std::string, Atom> atoms_;
  std::vector<XErrorRecord> errors_;
  std::string last_failure_;
  std::optional<bool> has_xtest_;
  std::optional<bool> has_shape_;
};

// ---------------------------------------------------------------------------
// X server

struct XServerOptions {
  int width = 1280;
  int height = 1024;
  int depth = 24;
  // If set: Xvfb's -dpi and an "Xft.dpi" entry in RESOURCE_MANAGER.
  std::optional<int> dpi{};
  Duration start_timeout = Duration(10000);
};

// A private Xvfb on a display number it picks itself (-displayfd), with a
// client connection for the test. Construction throws std::runtime_error
// with Xvfb's stderr if the server does not come up in time.
class XServer {
 public:
  XServer();
  explicit XServer(const XServerOptions& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  int DisplayNumber() const { return display_number_; }
  std::string DisplayName() const;             // ":N"
  std::vector<std::string> ClientEnv() const;  // {"DISPLAY=:N"}
  XClient& client() { return *client_; }
  Display* display() { return client_->display(); }
  const Process& xvfb() const { return *xvfb_; }
  Process* window_manager() { return window_manager_.get(); }

  // Replaces RESOURCE_MANAGER on the root window, e.g. "Xft.dpi:\t120\n";
  // connections opened afterwards see it in XResourceManagerString.
  void SetResource(const std::string& resources);
  // Kills the server as a crash would. The test's own connection (and window manager) go
  // first, so that only the programs under test see the server vanish; client() is gone.
  void Crash();
  // Starts openbox with an empty configuration of its own and waits for
  // _NET_SUPPORTING_WM_CHECK and for openbox to manage a probe window;
  // throws std::runtime_error (with openbox's stderr) on failure.
  void StartWindowManager(Duration timeout = Duration(10000));

 private:
  XServerOptions options_;
  int display_number_ = -1;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<XClient> client_;
  std::string wm_dir_;
  std::unique_ptr<Process> window_manager_;
};

}  // namespace e2e

#endif  // KALDU_TESTS_E2E_X_HARNESS_H_
