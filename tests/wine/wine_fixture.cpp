/*
 * Gives tests a Wine session tied to one X server. The environment list from WineEnv links the
 * parts: the launcher and each wineserver call must get the same prefix, or the calls would reach
 * another Wine server. WineLauncher keeps its list for that reason and stops Wine with it on
 * destruction.
 */
#include "wine_fixture.h"

#include <stdlib.h>

#include <stdexcept>

#include "launcher_fixture.h"

// Last: its macros clash with the test framework's names.
#include <X11/Xlib.h>

namespace e2e {

std::vector<std::string> WineEnv(const XServer& server) {
  std::vector<std::string> env = server.ClientEnv();
  env.push_back(std::string("WINEPREFIX=") + WINE_PREFIX);
  env.push_back("WINEDEBUG=-all");
  // No installer dialogs for Mono or Gecko: the launcher needs neither.
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return env;
}

testing::AssertionResult RunWineTool(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env, Duration timeout) {
  ProcessOptions options;
  options.argv = argv;
  options.env = env;
  Process tool(options);
  const auto status = tool.Wait(timeout);
  if (!status) return testing::AssertionFailure() << argv[0] << " did not end in time";
  if (!status->ExitedWith(0)) {
    return testing::AssertionFailure() << argv[0] << ": " << *status << "\n" << tool.Stderr();
  }
  return testing::AssertionSuccess();
}

// The verdict comes from the -w wait alone; the outcome of -k is dropped.
testing::AssertionResult StopWine(const std::vector<std::string>& env) {
  ProcessOptions options;
  options.argv = {WINESERVER, "-k"};
  options.env = env;
  Process kill(options);
  kill.Wait(Duration(60000));  // fails harmlessly when no server runs
  return RunWineTool({WINESERVER, "-w"}, env, Duration(60000));
}

testing::AssertionResult WaitWineIdle(const std::vector<std::string>& env) {
  return RunWineTool({WINESERVER, "-w"}, env, Duration(120000));
}

void PaintBackdrop(XServer& server) {
  Display* d = server.display();
  // Setting the background repaints nothing by itself; the clear does that, and XSync returns only
  // once the server has handled both requests.
  XSetWindowBackground(d, server.client().root(), kBackdrop);
  XClearWindow(d, server.client().root());
  XSync(d, False);
}

WineProgramDir::WineProgramDir()
    : ProgramDir(KALDU_EXE, std::filesystem::path(WINE_PREFIX) / "drive_c") {}

void WineProgramDir::AddMarker(const std::string& relative) const {
  // copy_file throws if the target exists, so each relative name can be added once per directory.
  const auto file = path() / relative;
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::copy_file(MARKER_EXE, file);
}

WineLauncher::WineLauncher(XServer& server, const WineProgramDir& dir)
    : WineLauncher(server, dir, WineEnv(server)) {}

// The base is initialised before env_, so the options copy the list before it is moved from.
WineLauncher::WineLauncher(XServer& server, const WineProgramDir& dir, std::vector<std::string> env)
    : Launcher(server, ProcessOptions{.argv = {WINE, dir.exe().string()},
                                      .working_dir = dir.path().string(),
                                      .env = env}),
      env_(std::move(env)) {}

// The body runs while env_ and the Launcher base are still alive.
WineLauncher::~WineLauncher() { StopWine(env_); }

}  // namespace e2e
