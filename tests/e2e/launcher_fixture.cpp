/*
 * Sets up a private directory with a copy of the program, runs it against the test's X server and
 * turns client-area rectangles into screen captures. A test fills the ProgramDir first and then
 * constructs a Launcher, which builds the process options from it. WaitForWindow has to succeed
 * before any capture or pointer move, because it stores the window geometry that all coordinate
 * conversions use. That geometry is a snapshot, so Refresh is needed after the window has moved.
 */
#include "launcher_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "../bitmap_file.h"

namespace e2e {

ProgramDir::ProgramDir(const std::filesystem::path& program, const std::filesystem::path& under) {
  std::string pattern = (under / "kaldu-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
  binary_ = path_ / program.filename();
  std::filesystem::copy_file(program, binary_);
}

ProgramDir::~ProgramDir() {
  // The overload taking an error code reports a failed removal there instead of throwing out of
  // the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ProgramDir::Write(const std::string& relative, const std::string& content) const {
  const auto file = path_ / relative;
  // For "skin/top.bmp" this creates skin/ first; an output stream does not create directories.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

std::string ProgramDir::Read(const std::string& relative) const {
  return testbmp::ReadFile((path_ / relative).string());
}

namespace {

ProcessOptions FromDir(const XServer& server, const ProgramDir& dir,
                       const std::vector<std::string>& extraEnv) {
  ProcessOptions options;
  options.argv = {dir.binary().string()};
  // Relative paths used by the program resolve inside its own directory.
  options.working_dir = dir.path().string();
  options.env = server.ClientEnv();
  options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
  return options;
}

}  // namespace

Launcher::Launcher(XServer& server, const ProgramDir& dir, std::vector<std::string> extraEnv)
    : Launcher(server, FromDir(server, dir, extraEnv)) {}

Launcher::Launcher(XServer& server, const ProcessOptions& options)
    : server_(server), process_(std::make_unique<Process>(options)) {}

testing::AssertionResult Launcher::WaitForWindow(Duration timeout) {
  // Title and size are both checked, since a message box carries the same title.
  auto found = x().WaitForWindow(
      [](const WindowInfo& w) { return w.name == "K.A.L.D.U." && IsMainWindow(w); }, timeout,
      "the launcher's window");
  if (!found) {
    return testing::AssertionFailure()
           << "no launcher window: " << x().LastFailure() << "\nstderr: " << process_->Stderr();
  }
  window_ = *found;
  return testing::AssertionSuccess();
}

void Launcher::Refresh() {
  // If the geometry cannot be read, the previous one is kept.
  if (auto g = x().Geometry(window_.window)) window_.geometry = *g;
}

Image Launcher::CaptureClient(const Rect& r) {
  return x().Capture(RootX(r.x), RootY(r.y), r.width, r.height);
}

std::optional<Image> Launcher::StableClient(const Rect& r, Duration timeout, Duration interval) {
  return x().WaitStable(RootX(r.x), RootY(r.y), r.width, r.height, timeout, interval);
}

std::optional<Image> Launcher::WaitChange(const Rect& r, const Image& before, Duration timeout) {
  std::optional<Image> now;
  const bool changed = WaitUntil(
      [&] {
        now = CaptureClient(r);
        return !(*now == before);
      },
      timeout, "a change on screen");
  // An empty result means either that nothing changed or, from the call below, that the screen did
  // not settle. Each wait gets the full timeout, so the default 5 seconds can add up to about 10.
  if (!changed) return std::nullopt;
  // Let the drawing finish before the caller looks at it.
  return StableClient(r, timeout);
}

int CountColour(const Image& image, uint32_t colour) {
  int n = 0;
  for (uint32_t p : image.pixels) n += p == colour;
  return n;
}

bool IsMainWindow(const WindowInfo& w) {
  return w.geometry.width == kOuterWidth && w.geometry.height == kOuterHeight;
}

}  // namespace e2e
