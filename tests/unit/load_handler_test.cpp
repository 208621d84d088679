/*
 * Checks what the launcher's start-up makes of kaldu.ini, from the text of the file to the form's
 * fields, the label colour, the exit status and the message boxes. Started runs the whole start-up
 * in its constructor, so a test only has to look at the results. A failed read keeps the items
 * before it and still shows the window. A missing file, or a colour error that follows a failed
 * read, ends with status 1 and one message box instead.
 */
#include <gtest/gtest.h>

#include "forms/colour.h"
#include "launcher/frm_kaldu.h"
#include "recording_backend.h"

namespace {

struct Started : LauncherOnRecorder {
  explicit Started(const std::optional<std::string>& ini) { Start(ini); }
};

struct ReadCase {
  const char* ini;
  const char16_t* target;
  const char16_t* name;
  int red, green, blue;
  const char16_t* useSkin;
  bool leftOpen;
};

class ReadFailureTest : public testing::TestWithParam<ReadCase> {};

// In the row with "twenty", the fourth item fails as an integer, so red keeps 10 while green stays
// 0. Blue stays 0 too, although 30 is in the file, because reading stops at the first failure.
TEST_P(ReadFailureTest, KeepsEarlierItemsAndLeavesFileOpen) {
  const ReadCase& c = GetParam();
  Started s(std::string(c.ini));
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.backend.shown);
  EXPECT_TRUE(s.backend.messageBoxes.empty());
  EXPECT_EQ(s.form.strLaunchTarget, c.target);
  EXPECT_EQ(s.form.strLaunchName, c.name);
  EXPECT_EQ(s.form.intRed, c.red);
  EXPECT_EQ(s.form.intGreen, c.green);
  EXPECT_EQ(s.form.intBlue, c.blue);
  EXPECT_EQ(s.form.strUseSkin, c.useSkin);
  // File number 1 is closed only when the six reads succeed. A seventh item is ignored and does
  // not keep it open.
  EXPECT_EQ(s.runtime.IsOpen(1), c.leftOpen);
  EXPECT_EQ(s.form.lblSubj.ForeColour(), forms::ComposeColour(static_cast<std::int16_t>(c.red),
                                                              static_cast<std::int16_t>(c.green),
                                                              static_cast<std::int16_t>(c.blue)));
}

// A read that fails at item k keeps items 1..k-1; the skin switch then still says "False"
// (upper-cased), so no skin is tried.
INSTANTIATE_TEST_SUITE_P(
    Items, ReadFailureTest,
    testing::Values(ReadCase{"", u"", u"", 0, 0, 0, u"FALSE", true},
                    ReadCase{"app\n", u"app", u"", 0, 0, 0, u"FALSE", true},
                    ReadCase{"app\nApp\n", u"app", u"App", 0, 0, 0, u"FALSE", true},
                    ReadCase{"app\nApp\n10\n", u"app", u"App", 10, 0, 0, u"FALSE", true},
                    ReadCase{"app\nApp\n10,20\n", u"app", u"App", 10, 20, 0, u"FALSE", true},
                    ReadCase{"app\nApp\n10,20,30\n", u"app", u"App", 10, 20, 30, u"FALSE", true},
                    ReadCase{"app\nApp\n10,20,30\nx", u"app", u"App", 10, 20, 30, u"X", false},
                    ReadCase{"app\nApp\n10,twenty,30\nT", u"app", u"App", 10, 0, 0, u"FALSE", true},
                    ReadCase{"app,App,1,2,3,tRuE,seventh", u"app", u"App", 1, 2, 3, u"TRUE",
                             false}));

TEST(LoadHandler, MissingSettingsFileIsReportedAndWindowNeverShown) {
  Started s(std::nullopt);
  EXPECT_EQ(s.status, 1);
  EXPECT_FALSE(s.backend.shown);
  ASSERT_EQ(s.backend.messageBoxes.size(), 1u);
  const std::string expected = "cannot open " + (s.dir.path() / "kaldu.ini").string();
  EXPECT_NE(s.backend.messageBoxes[0].find(expected), std::string::npos)
      << s.backend.messageBoxes[0];
}

TEST(LoadHandler, ColourFailureAfterReadFailureIsUntrapped) {
  // The file ends before the fifth item, so the first error is a failed read. The red value -1
  // then makes the colour fail as well, and this second error ends the start-up.
  Started s(std::string("app,App,-1,5"));
  EXPECT_EQ(s.status, 1);
  EXPECT_FALSE(s.backend.shown);
  ASSERT_EQ(s.backend.messageBoxes.size(), 1u);
  EXPECT_NE(s.backend.messageBoxes[0].find("colour"), std::string::npos);
}

TEST(LoadHandler, ColourFailureAfterSixReadsEndsQuietly) {
  // The same -1, but with six good reads: the error is swallowed, the file is already closed and
  // the label stays black.
  Started s(std::string("app,App,-1,5,6,False"));
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.backend.shown);
  EXPECT_TRUE(s.backend.messageBoxes.empty());
  EXPECT_EQ(s.form.lblSubj.ForeColour(), forms::kBlack);
  EXPECT_EQ(s.form.strUseSkin, u"FALSE");
  EXPECT_FALSE(s.runtime.IsOpen(1));
}

TEST(LoadHandler, ColourAboveRangeCountsAsFull) {
  Started s(std::string("app,App,300,0,0,False"));
  EXPECT_EQ(s.form.intRed, 300);
  // Red 300 is cut to 255 for the colour only, while intRed keeps the 300 that was read.
  EXPECT_EQ(s.form.lblSubj.ForeColour(), 0x0000FFu);
}

TEST(LoadHandler, FirstTextStaysAfterLoad) {
  Started s(std::string("app,App,0,255,0,False"));
  EXPECT_EQ(s.form.lblSubj.Caption(), u"K.A.L.D.U.");
  EXPECT_EQ(s.form.lblSubj.ForeColour(), 0x00FF00u);
}

}  // namespace
