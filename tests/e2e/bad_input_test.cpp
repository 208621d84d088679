// Bad input against the real binary: every case ends in the message box or a quiet fallback,
// never a crash or a hang, and kaldu.ini is left as it was.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "../bitmap_file.h"
#include "launcher_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// What kaldu.ini is: its type and, for a regular file, its content.
std::string Snapshot(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_directory(status)) return "directory";
  if (fs::is_fifo(status)) return "fifo";
  if (!fs::is_regular_file(status)) return "other";
  std::ifstream in(path, std::ios::binary);
  return "file:" + std::string(std::istreambuf_iterator<char>(in), {});
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

void MakeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

struct SettingsCase {
  const char* name;
  std::function<void(const ProgramDir&)> make;
  // Empty: the window shows; otherwise the message box's text, after the file name.
  const char* failure;
  uint32_t textColour;  // of the caption when the window shows
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class BadSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(BadSettings, MessageBoxOrQuietFallbackAndTheFileUntouched) {
  const SettingsCase& c = GetParam();
  XServer server;
  ProgramDir dir;
  const fs::path ini = dir.path() / "kaldu.ini";
  c.make(dir);
  const std::string before = Snapshot(ini);
  Launcher launcher(server, dir);

  if (*c.failure) {
    auto box = launcher.x().WaitForWindow(
        [](const WindowInfo& w) { return w.name == "K.A.L.D.U." && !IsMainWindow(w); }, 15000ms,
        "the message box");
    ASSERT_TRUE(box) << launcher.process().Stderr();
    EXPECT_NE(launcher.process().Stderr().find("cannot open " + ini.string() + ": " + c.failure),
              std::string::npos)
        << launcher.process().Stderr();
    EXPECT_FALSE(launcher.x().WaitForWindow(IsMainWindow, 200ms, "a main window"));
    launcher.x().PressKey(XK_Return);
    auto status = launcher.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(1)) << *status;
  } else {
    ASSERT_TRUE(launcher.WaitForWindow());
    auto first = launcher.StableClient(kLabelRect);
    ASSERT_TRUE(first);
    EXPECT_GT(CountColour(*first, c.textColour), 30);
    // The launch text, however odd the name, is drawn and the program stays responsive.
    const Rect top = Centre(kTopRect);
    launcher.x().MoveTo(launcher.RootX(top.x), launcher.RootY(top.y));
    EXPECT_TRUE(launcher.WaitChange(kLabelRect, *first, 10000ms));
    const Rect label = Centre(kLabelRect);
    launcher.x().Click(launcher.RootX(label.x), launcher.RootY(label.y));
    auto status = launcher.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(0)) << *status << launcher.process().Stderr();
  }
  EXPECT_EQ(Snapshot(ini), before);
}

const std::string kLongName(20 << 20, 'n');

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettings,
    testing::Values(
        SettingsCase{"Directory",
                     [](const ProgramDir& d) { fs::create_directory(d.path() / "kaldu.ini"); },
                     "Is a directory", 0},
        SettingsCase{"Fifo", [](const ProgramDir& d) { MakeFifo(d.path() / "kaldu.ini"); },
                     "not a regular file", 0},
        // The first item fails as a number, so every value stays initial: black text.
        SettingsCase{"RandomMegabyte",
                     [](const ProgramDir& d) { d.WriteIni(RandomBytes(1 << 20, 7)); }, "",
                     0x000000},
        SettingsCase{"NulInsideItems",
                     [](const ProgramDir& d) {
                       d.WriteIni(std::string("ta\0rget\nna\0me\n0\n0\n255\nFa\0lse\n", 30));
                     },
                     "", 0x0000FF},
        // The quote swallows the rest of the file and the first read fails.
        SettingsCase{"UnterminatedQuote",
                     [](const ProgramDir& d) { d.WriteIni("\"never closed,Name\n0\n0\n255\nF\n"); },
                     "", 0x000000},
        SettingsCase{"TwentyMegabyteLine",
                     [](const ProgramDir& d) { d.WriteIni("target," + kLongName + ",0,0,255,F"); },
                     "", 0x0000FF}),
    [](const auto& info) { return std::string(info.param.name); });

// An item too large for the memory the launcher may have fails its read like any bad item.
TEST(BadSettingsMemory, AnItemTooLargeToHoldFailsItsReadQuietly) {
  XServer server;
  ProgramDir dir;
  {
    std::ofstream out(dir.path() / "kaldu.ini", std::ios::binary);
    out << '"';
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 200; ++i) out << chunk;
    out << "\",Name,0,0,255,False\n";
  }
  // Room for the program, not for a 200 MB item.
  Launcher launcher(
      server, ProcessOptions{.argv = {"prlimit", "--as=500000000", "--", dir.binary().string()},
                             .working_dir = dir.path().string(),
                             .env = server.ClientEnv()});
  ASSERT_TRUE(launcher.WaitForWindow(30000ms));
  auto label = launcher.StableClient(kLabelRect);
  ASSERT_TRUE(label);
  // The first read failed, so no colour was read: black text.
  EXPECT_GT(CountColour(*label, 0x000000), 30);
  EXPECT_EQ(CountColour(*label, 0x0000FF), 0);
  EXPECT_FALSE(launcher.x().WaitForWindow([](const WindowInfo& w) { return !IsMainWindow(w); },
                                          200ms, "a message box"));
  const Rect centre = Centre(kLabelRect);
  launcher.x().Click(launcher.RootX(centre.x), launcher.RootY(centre.y));
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status << launcher.process().Stderr();
}

// The whole client area of a launcher started from `dir`, once settled; closes it after.
std::optional<Image> SettledClient(const ProgramDir& dir, std::string* stderrText) {
  XServer server;
  Launcher launcher(server, dir);
  if (!launcher.WaitForWindow()) return std::nullopt;
  auto image = launcher.StableClient(kSkinRect);
  // No message box beside the window.
  if (launcher.x().WaitForWindow([](const WindowInfo& w) { return !IsMainWindow(w); }, 200ms,
                                 "another window")) {
    return std::nullopt;
  }
  *stderrText = launcher.process().Stderr();
  return image;
}

struct SkinCase {
  const char* name;
  std::function<void(const fs::path& background)> make;
  bool loads;  // a sound file, to show that the skin is read at all
};

void PrintTo(const SkinCase& c, std::ostream* out) { *out << c.name; }

class BadSkin : public testing::TestWithParam<SkinCase> {};

TEST_P(BadSkin, BuiltInBackgroundStaysWithoutMessage) {
  std::string ignored;
  ProgramDir builtIn;
  builtIn.WriteIni("app,App,0,0,0,False\n");
  const auto reference = SettledClient(builtIn, &ignored);
  ASSERT_TRUE(reference);

  ProgramDir dir;
  const std::string ini = "app,App,0,0,0,T\n";
  dir.WriteIni(ini);
  fs::create_directories(dir.path() / "skin");
  GetParam().make(dir.path() / "skin" / "background.bmp");
  std::string stderrText;
  const auto shown = SettledClient(dir, &stderrText);
  ASSERT_TRUE(shown) << "the window, and nothing else, shows";
  EXPECT_EQ(*shown == *reference, !GetParam().loads);
  EXPECT_EQ(stderrText, "");
  EXPECT_EQ(Snapshot(dir.path() / "kaldu.ini"), "file:" + ini);
}

std::string GreenBackground() { return testbmp::Solid(516, 529, 0x00FF00); }

INSTANTIATE_TEST_SUITE_P(
    Files, BadSkin,
    testing::Values(
        SkinCase{"SoundFile", [](const fs::path& p) { WriteFile(p, GreenBackground()); }, true},
        SkinCase{"Fifo", [](const fs::path& p) { MakeFifo(p); }, false},
        SkinCase{"Directory", [](const fs::path& p) { fs::create_directory(p); }, false},
        SkinCase{"Truncated",
                 [](const fs::path& p) {
                   const std::string whole = GreenBackground();
                   WriteFile(p, whole.substr(0, whole.size() / 2));
                 },
                 false},
        // A header alone that claims 100000 x 100000 pixels.
        SkinCase{"HugeHeader",
                 [](const fs::path& p) {
                   std::string header = GreenBackground().substr(0, 54);
                   for (int at : {18, 22}) {
                     for (int i = 0; i < 4; ++i)
                       header[at + i] = static_cast<char>((100000 >> (8 * i)) & 0xFF);
                   }
                   WriteFile(p, header);
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGTERM ends the launcher at once by the signal's default action, as it ends any X client
// that has nothing to save: with its window up and while its message box waits.
TEST(Termination, SigtermEndsTheLauncherWithItsWindowUp) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni("target,Target,0,0,0,False\n");
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  launcher.process().Kill(SIGTERM);
  auto status = launcher.WaitExit(5000ms);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGTERM)) << *status;
}

TEST(Termination, SigtermEndsTheLauncherDuringTheMessageBox) {
  XServer server;
  ProgramDir dir;
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.x().WaitForWindow(
      [](const WindowInfo& w) { return w.name == "K.A.L.D.U." && !IsMainWindow(w); }, 15000ms,
      "the message box"));
  launcher.process().Kill(SIGTERM);
  auto status = launcher.WaitExit(5000ms);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGTERM)) << *status;
}

TEST(ServerGone, TheLauncherEndsWithTheReasonOnStderr) {
  XServer server;
  ProgramDir dir;
  dir.WriteIni("target,Target,0,0,0,False\n");
  Launcher launcher(server, dir);
  ASSERT_TRUE(launcher.WaitForWindow());
  server.Crash();
  auto status = launcher.WaitExit(5000ms);
  ASSERT_TRUE(status) << "the launcher outlived its server";
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_NE(launcher.process().Stderr().find("lost the connection to the X server " +
                                             server.DisplayName()),
            std::string::npos)
      << launcher.process().Stderr();
}

}  // namespace
}  // namespace e2e
