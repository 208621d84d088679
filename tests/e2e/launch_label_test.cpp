// The launch picture and the caption label of the real binary, driven by the pointer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A stand-in for the desktop's opener, first on PATH: each call leaves a file
// holding its arguments, NUL-terminated.
class OpenerStandIn {
 public:
  // Puts the script and the calls directory inside the program directory, so they are removed
  // along with it. It has to be built before the Launcher, whose constructor takes the result of
  // Env().
  explicit OpenerStandIn(const ProgramDir& dir)
      : bin_(dir.path() / "bin"), calls_(dir.path() / "calls") {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(calls_);
    const auto script = bin_ / "xdg-open";
    // The arguments go to a .pending file first, and mv then renames it within the same directory,
    // so a reader sees a call.* file whole or not at all. The shell's process id in the name keeps
    // simultaneous calls apart. The temporary stream is closed at the end of this statement, so
    // the script is complete on disk before it is made executable.
    std::ofstream(script) << "#!/bin/sh\n"
                             "t=\"$KALDU_OPENER_CALLS/.pending.$$\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$t\"\n"
                             "mv \"$t\" \"$KALDU_OPENER_CALLS/call.$$\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> Env() const {
    const char* path = getenv("PATH");
    // The rest of PATH stays behind bin_, because the script itself still has to find mv.
    return {"PATH=" + bin_.string() + ":" + (path ? path : "/usr/bin:/bin"),
            "KALDU_OPENER_CALLS=" + calls_.string()};
  }
  // Finished calls, each as its list of arguments.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    // The iteration order is unspecified, so the position of a call in the result says nothing
    // about when it was made.
    for (const auto& entry : std::filesystem::directory_iterator(calls_)) {
      if (entry.path().filename().string().rfind("call.", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      std::vector<std::string> args;
      // Each argument ends in NUL, so the bytes "a", NUL, "b", NUL give two strings and no empty
      // third one. A lone NUL gives one empty string, while a call without arguments leaves an
      // empty file and gives an empty list.
      std::string arg;
      while (std::getline(content, arg, '\0')) args.push_back(arg);
      calls.push_back(args);
    }
    return calls;
  }
  std::filesystem::path calls() const { return calls_; }

 private:
  std::filesystem::path bin_;
  std::filesystem::path calls_;
};

struct TargetCase {
  const char* name;
  const char* item;      // item 1 as written in kaldu.ini
  const char* expected;  // the opener's one argument
};

class Launch : public testing::TestWithParam<TargetCase> {};

// Hovers over the launch picture first and clicks only once the label has reacted, which shows
// that the launcher is already handling pointer events.
TEST_P(Launch, ClickOpensTheTargetOnceAndExits) {
  XServer server;
  ProgramDir dir;
  OpenerStandIn opener(dir);
  // Here the six items stand one per line; the other tests in this file separate them with commas.
  dir.WriteIni(std::string(GetParam().item) + "\nthe target\n0\n0\n255\nFalse\n");
  Launcher launcher(server, dir, opener.Env());
  ASSERT_TRUE(launcher.WaitForWindow());
  // Captured before the pointer moves, as WaitChange needs the earlier state to compare with.
  const Image before = launcher.CaptureClient(kLabelRect);
  const Rect top = Centre(kTopRect);
  launcher.x().MoveTo(launcher.RootX(top.x), launcher.RootY(top.y));
  ASSERT_TRUE(launcher.WaitChange(kLabelRect, before)) << "hovering shows the launch text";
  launcher.x().Click(launcher.RootX(top.x), launcher.RootY(top.y));

  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status << launcher.process().Stderr();
  // The launcher may exit before the script it started has renamed its file, so the call is polled
  // for instead of being read once.
  ASSERT_TRUE(WaitUntil([&] { return !opener.Calls().empty(); }, 10000ms, "the opener's call"));
  const auto calls = opener.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Comparing the whole list also catches a target split at its blanks or passed along with extra
  // arguments.
  EXPECT_EQ(calls[0], std::vector<std::string>{GetParam().expected});
  // Nothing of the target was run by a shell.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

// A quoted item doubles its inner quotes, so "say ""hi"" now.txt" must arrive as say "hi" now.txt.
// The items with touch pwned would, if a shell ran them, create that file in the working
// directory, which is the program directory the test looks in. A leading dash must arrive as
// ./-rf, which an opener cannot take for an option, and the empty item must still arrive as one
// empty argument.
INSTANTIATE_TEST_SUITE_P(
    Targets, Launch,
    testing::Values(TargetCase{"Plain", "/usr/share/doc/readme.txt", "/usr/share/doc/readme.txt"},
                    TargetCase{"Blanks", "\"my documents/a b.txt\"", "my documents/a b.txt"},
                    TargetCase{"QuotesInside", "\"say \"\"hi\"\" now.txt\"", "say \"hi\" now.txt"},
                    TargetCase{"Semicolon", "a; touch pwned", "a; touch pwned"},
                    TargetCase{"Substitution", "\"$(touch pwned)\"", "$(touch pwned)"},
                    TargetCase{"Pipe", "x | touch pwned", "x | touch pwned"},
                    TargetCase{"NonAscii", "Ünïcode файл.txt", "Ünïcode файл.txt"},
                    TargetCase{"LeadingDash", "-rf", "./-rf"}, TargetCase{"Empty", "\"\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Label, ClickExitsWithoutLaunching) {
  XServer server;
  ProgramDir dir;
  OpenerStandIn opener(dir);
  dir.WriteIni("target.txt,Target,0,0,0,False\n");
  Launcher launcher(server, dir, opener.Env());
  ASSERT_TRUE(launcher.WaitForWindow());
  const Rect label = Centre(kLabelRect);
  launcher.x().Click(launcher.RootX(label.x), launcher.RootY(label.y));
  auto status = launcher.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  // A call could still be on its way after the exit, and an absence cannot be waited for, so the
  // check allows a fixed pause first.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(opener.Calls().empty());
  EXPECT_EQ(dir.Read("kaldu.ini"), "target.txt,Target,0,0,0,False\n");
}

// Rows of the label holding text of the configured colour, counted as separate lines.
int TextLines(const Image& label, uint32_t colour) {
  int lines = 0;
  bool inLine = false;
  for (int y = 0; y < label.height; ++y) {
    bool any = false;
    // Only exact matches count, so blended shades at the edges of letters are ignored.
    for (int x = 0; x < label.width && !any; ++x) any = label.At(x, y) == colour;
    // A line begins where a matching row follows a row without a match: rows no, yes, yes, no, yes
    // count as 2. Lines with no free row between them would count as one.
    if (any && !inLine) ++lines;
    inLine = any;
  }
  return lines;
}

TEST(Label, CreditsThenLaunchTextAgain) {
  XServer server;
  ProgramDir dir;
  OpenerStandIn opener(dir);
  // The colour items 0,0,255 are the 0x0000FF that TextLines looks for below.
  dir.WriteIni("target.txt,Target,0,0,255,False\n");
  Launcher launcher(server, dir, opener.Env());
  ASSERT_TRUE(launcher.WaitForWindow());
  auto first = launcher.StableClient(kLabelRect);
  ASSERT_TRUE(first);
  EXPECT_EQ(TextLines(*first, 0x0000FF), 1);

  const Rect top = Centre(kTopRect);
  const Rect label = Centre(kLabelRect);
  launcher.x().MoveTo(launcher.RootX(top.x), launcher.RootY(top.y));
  auto launchText = launcher.WaitChange(kLabelRect, *first);
  ASSERT_TRUE(launchText);

  launcher.x().MoveTo(launcher.RootX(label.x), launcher.RootY(label.y));
  auto credits = launcher.WaitChange(kLabelRect, *launchText);
  ASSERT_TRUE(credits);
  EXPECT_GE(TextLines(*credits, 0x0000FF), 3);

  // Leaving the label changes nothing.
  launcher.x().MoveTo(launcher.RootX(5), launcher.RootY(264));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(launcher.CaptureClient(kLabelRect), *credits);

  // This point is off the centre but still inside kTopRect: (269, 122) in client coordinates.
  launcher.x().MoveTo(launcher.RootX(top.x + 10), launcher.RootY(top.y + 5));
  auto again = launcher.WaitChange(kLabelRect, *credits);
  ASSERT_TRUE(again);
  // The whole image must match, so remnants of the credits in the label would fail here.
  EXPECT_EQ(*again, *launchText);
  EXPECT_TRUE(launcher.process().IsRunning());
  EXPECT_TRUE(opener.Calls().empty());
}

}  // namespace
}  // namespace e2e
