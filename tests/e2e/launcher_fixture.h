// Runs the real kaldu binary from a program directory of its own on a private X server.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x_harness.h"

namespace e2e {

// The window's geometry at 96 dpi: the outer window and the client area inside it.
constexpr int kOuterWidth = 524;
constexpr int kOuterHeight = 556;
constexpr int kClientLeft = 4;
constexpr int kClientTop = 23;
// Client-area rectangles of the controls at 96 dpi.
constexpr Rect kLabelRect{176, 368, 169, 105};
constexpr Rect kTopRect{184, 80, 150, 75};
constexpr Rect kCenterRect{192, 160, 136, 202};
constexpr Rect kLeftRect{80, 160, 99, 200};
constexpr Rect kRightRect{336, 160, 99, 200};
constexpr Rect kSkinRect{0, 0, 516, 529};

// A fresh directory holding a copy of a program (the kaldu binary unless told otherwise),
// made below `under` (the temporary directory unless told otherwise); removed afterwards.
class ProgramDir {
 public:
  ProgramDir() : ProgramDir(KALDU_BINARY, std::filesystem::temp_directory_path()) {}
  ProgramDir(const std::filesystem::path& program, const std::filesystem::path& under);
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path binary() const { return binary_; }
  void WriteIni(const std::string& content) const { Write("kaldu.ini", content); }
  // Writes a file below the directory, making its parent directories.
  void Write(const std::string& relative, const std::string& content) const;
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path binary_;
};

// The launcher running on `server`, started from `dir`.
class Launcher {
 public:
  Launcher(XServer& server, const ProgramDir& dir, std::vector<std::string> extraEnv = {});
  // Started as `options` say (another command line, a wrapper, Wine).
  Launcher(XServer& server, const ProcessOptions& options);

  Process& process() { return *process_; }
  XClient& x() { return server_.client(); }

  // Waits for the launcher's main window to be viewable; fails the test otherwise.
  testing::AssertionResult WaitForWindow(Duration timeout = Duration(15000));
  const WindowInfo& window() const { return window_; }
  // Root coordinates of a client-area point, from the window's current place.
  int RootX(int clientX) const { return window_.geometry.x + kClientLeft + clientX; }
  int RootY(int clientY) const { return window_.geometry.y + kClientTop + clientY; }
  // Reads the window's place again (after a move).
  void Refresh();
  // The client rectangle `r` read back from the screen.
  Image CaptureClient(const Rect& r);
  // A capture of `r` once the screen there has stopped changing.
  std::optional<Image> StableClient(const Rect& r, Duration timeout = Duration(5000),
                                    Duration interval = Duration(50));
  // Waits until the client rectangle `r` shows something other than `before`.
  std::optional<Image> WaitChange(const Rect& r, const Image& before,
                                  Duration timeout = Duration(5000));
  std::optional<ExitStatus> WaitExit(Duration timeout = Duration(10000)) {
    return process_->Wait(timeout);
  }

 private:
  XServer& server_;
  std::unique_ptr<Process> process_;
  WindowInfo window_;
};

// The one-pixel rectangle at the centre of `r`.
inline Rect Centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2, 1, 1}; }

// Pixels of `image` equal to `colour`.
int CountColour(const Image& image, uint32_t colour);

// The main window is 524 x 556; the message box is another window of the same title.
bool IsMainWindow(const WindowInfo& w);

}  // namespace e2e
