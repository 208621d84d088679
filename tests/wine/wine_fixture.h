// Runs the cross-built kaldu.exe under Wine on a private X server.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "x_harness.h"

namespace e2e {

// The Wine environment of the tests: the prefix that WinePrefix.Boot makes, no debug output,
// no downloads of Mono or Gecko, on the given X server.
std::vector<std::string> WineEnv(const XServer& server);
// Runs a program of Wine's (wineboot, wineserver) to its end; fails the test on a bad status.
testing::AssertionResult RunWineTool(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env, Duration timeout);
// Ends every process of the prefix and waits for the Wine server to go, so that the next
// test starts Wine afresh on its own X server.
testing::AssertionResult StopWine(const std::vector<std::string>& env);
// Waits until every process of the prefix has ended of itself and the Wine server is gone.
testing::AssertionResult WaitWineIdle(const std::vector<std::string>& env);

// What shows where no window is: the root window's own colour.
constexpr uint32_t kBackdrop = 0x3366CC;
void PaintBackdrop(XServer& server);

// A fresh directory on the prefix's drive C: holding a copy of kaldu.exe; removed afterwards.
class WineProgramDir : public ProgramDir {
 public:
  WineProgramDir();

  // The directory as the program sees it: "C:\kaldu-...".
  std::string WindowsPath() const { return "C:\\" + path().filename().string(); }
  std::filesystem::path exe() const { return binary(); }
  // Copies the marker program to `relative` below the directory.
  void AddMarker(const std::string& relative) const;
};

// kaldu.exe started under Wine from its directory.
class WineLauncher : public Launcher {
 public:
  WineLauncher(XServer& server, const WineProgramDir& dir);
  ~WineLauncher();

  const std::vector<std::string>& env() const { return env_; }

  // Wine starts and ends slowly, and its drawing settles in steps.
  testing::AssertionResult WaitForWindow(Duration timeout = Duration(90000)) {
    return Launcher::WaitForWindow(timeout);
  }
  std::optional<Image> StableClient(const Rect& r, Duration timeout = Duration(10000)) {
    return Launcher::StableClient(r, timeout, Duration(200));
  }
  std::optional<ExitStatus> WaitExit(Duration timeout = Duration(60000)) {
    return Launcher::WaitExit(timeout);
  }

 private:
  WineLauncher(XServer& server, const WineProgramDir& dir, std::vector<std::string> env);

  std::vector<std::string> env_;
};

}  // namespace e2e
