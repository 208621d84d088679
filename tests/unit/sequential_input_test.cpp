/*
 * Checks SequentialInput, which opens files under numbers and reads comma or line separated items
 * as text or 16-bit integers. Most tests write the exact bytes of a file into a directory of their
 * own, open it, and let RunSteps carry out a list of reads with the result due from each one.
 * Since every read moves the file's position on, the order of the steps is part of the test. The
 * rest cover messages, file numbers, failed opens and, outside Windows, how much is read and when
 * the file is released.
 */
#include "forms/sequential_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "forms/error.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace forms {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The targets start with these values, which no read in these tests gives back, so a failed read
// that still wrote to its target is noticed.
const Text kUntouchedText = u"<untouched>";
constexpr std::int16_t kUntouchedInteger = 4242;

// One read and what it must give: a text, an integer, or an error number.
struct Step {
  // Chooses InputInteger or InputText. With error 0 the text or value is compared; otherwise only
  // the error number counts, and the target must stay as it was.
  bool integer = false;
  Text text;
  std::int16_t value = 0;
  int error = 0;
};

Step Txt(Text text) { return {false, std::move(text), 0, 0}; }
Step Int(std::int16_t value) { return {true, {}, value, 0}; }
Step TextFails(int error) { return {false, {}, 0, error}; }
Step IntFails(int error) { return {true, {}, 0, error}; }

// Runs the action and hands back the Error it throws, so that the caller can check its number and
// message. If nothing is thrown, the test is marked as failed but goes on with error number 0,
// which matches none of the expected ones. Exceptions of other types pass through.
template <typename Action>
Error ErrorOf(Action action) {
  try {
    action();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no Error was thrown";
  return Error(0, "");
}

// Neither opens nor closes the file, so a later call with the same number carries on where the
// last one stopped.
void RunSteps(SequentialInput& input, int number, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i + 1));
    const Step& step = steps[i];
    if (step.integer) {
      std::int16_t target = kUntouchedInteger;
      if (step.error == 0) {
        EXPECT_NO_THROW(input.InputInteger(number, target));
        EXPECT_EQ(target, step.value);
      } else {
        EXPECT_EQ(ErrorOf([&] { input.InputInteger(number, target); }).number(), step.error);
        EXPECT_EQ(target, kUntouchedInteger);
      }
    } else {
      Text target = kUntouchedText;
      if (step.error == 0) {
        EXPECT_NO_THROW(input.InputText(number, target));
        EXPECT_EQ(target, step.text);
      } else {
        EXPECT_EQ(ErrorOf([&] { input.InputText(number, target); }).number(), step.error);
        EXPECT_EQ(target, kUntouchedText);
      }
    }
  }
}

class SequentialInputTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path candidate =
          fs::path(testing::TempDir()) / ("kaldu_input_" + std::to_string(random()));
      // create_directory returns false when the directory already exists, so a name that is taken
      // leads to another random try instead of a shared directory.
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    // A fatal failure here keeps the test body from running without a directory. TearDown still
    // runs, which is why it checks for an empty path.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush count too, and leaves the bytes complete for
    // the reader.
    out.close();
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }

  fs::path dir_;
};

struct ItemCase {
  const char* name;
  // A std::string rather than a C string, because one case has NUL bytes in it and needs its
  // length given.
  std::string bytes;
  std::vector<Step> steps;
};

// An item ends at a comma or a line end, and CR LF counts as one line end. A separator at the very
// end starts no further item: ",,\n," gives four empty texts and then the end-of-file error.
// Blanks around an item are dropped but kept inside quotes. After a closing quote the rest is
// skipped up to the next separator, so "ab" junk "x",c gives ab and c. A quote in the middle of an
// unquoted item is plain text. A byte order mark is dropped only at the start of the file.
TEST_F(SequentialInputTest, SplitsItems) {
  const std::vector<ItemCase> cases = {
      {"six lines",
       "Kaldu\n/usr/bin/app\n1\n2\n3\nT\n",
       {Txt(u"Kaldu"), Txt(u"/usr/bin/app"), Int(1), Int(2), Int(3), Txt(u"T"),
        TextFails(kInputPastEndOfFile)}},
      {"one line",
       "a,b,1,2,3,T",
       {Txt(u"a"), Txt(u"b"), Int(1), Int(2), Int(3), Txt(u"T"), TextFails(kInputPastEndOfFile)}},
      {"quoted commas",
       "\"Hello, world\",\"a,b\"\n",
       {Txt(u"Hello, world"), Txt(u"a,b"), TextFails(kInputPastEndOfFile)}},
      {"doubled quotes",
       "\"say \"\"hi\"\"\",\"\"\"\"\"\",\"\"\n",
       {Txt(u"say \"hi\""), Txt(u"\"\""), Txt(u""), TextFails(kInputPastEndOfFile)}},
      {"line ends in quotes", "\"one\r\ntwo\nthree\",x", {Txt(u"one\r\ntwo\nthree"), Txt(u"x")}},
      {"after closing quote",
       "\"ab\" junk \"x\",c\n\"d\"e\r\nf",
       {Txt(u"ab"), Txt(u"c"), Txt(u"d"), Txt(u"f"), TextFails(kInputPastEndOfFile)}},
      {"quote inside unquoted", "a\"b\"c,d", {Txt(u"a\"b\"c"), Txt(u"d")}},
      {"CR LF", "a\r\nb\r\n", {Txt(u"a"), Txt(u"b"), TextFails(kInputPastEndOfFile)}},
      {"LF", "a\nb\n", {Txt(u"a"), Txt(u"b"), TextFails(kInputPastEndOfFile)}},
      {"lone CR", "a\rb\r", {Txt(u"a"), Txt(u"b"), TextFails(kInputPastEndOfFile)}},
      {"mixed line ends",
       "a\r\rb\n\r\nc\n\nd",
       {Txt(u"a"), Txt(u""), Txt(u"b"), Txt(u""), Txt(u"c"), Txt(u""), Txt(u"d")}},
      {"comma then line end",
       "a,\nb",
       {Txt(u"a"), Txt(u""), Txt(u"b"), TextFails(kInputPastEndOfFile)}},
      {"empty items",
       ",,\n,",
       {Txt(u""), Txt(u""), Txt(u""), Txt(u""), TextFails(kInputPastEndOfFile)}},
      {"empty integers",
       ",\"\",  \n7",
       {Int(0), Int(0), Int(0), Int(7), IntFails(kInputPastEndOfFile)}},
      {"blanks",
       "  a  ,\t b\t,  \"  q  \"  ,  7  \n a b ",
       {Txt(u"a"), Txt(u"b"), Txt(u"  q  "), Int(7), Txt(u"a b"), TextFails(kInputPastEndOfFile)}},
      {"trailing blanks only", "a\n  \t", {Txt(u"a"), TextFails(kInputPastEndOfFile)}},
      {"BOM",
       "\xEF\xBB\xBF"
       "abc,1",
       {Txt(u"abc"), Int(1)}},
      {"BOM before quote", "\xEF\xBB\xBF\"q\"", {Txt(u"q"), TextFails(kInputPastEndOfFile)}},
      {"BOM only", "\xEF\xBB\xBF", {TextFails(kInputPastEndOfFile)}},
      {"BOM later is text", "a,\xEF\xBB\xBF", {Txt(u"a"), Txt(u"\uFEFF")}},
      {"partial BOM", "\xEF\xBBx", {Txt(u"\u00EF\u00BBx")}},
      {"empty file", "", {TextFails(kInputPastEndOfFile), IntFails(kInputPastEndOfFile)}},
      {"NUL bytes", std::string("a\0b,\0", 5), {Txt(Text(u"a\0b", 3)), Txt(Text(1, u'\0'))}},
      {"Latin-1 fallback", "caf\xE9,\xE9\xC3\xA9", {Txt(u"caf\u00E9"), Txt(u"\u00E9\u00E9")}},
      {"UTF-8", "caf\xC3\xA9,\xF0\x9F\x98\x80!", {Txt(u"caf\u00E9"), Txt(u"\U0001F600!")}},
      {"unterminated quote",
       "a,\"open\nstill open",
       {Txt(u"a"), TextFails(kInputPastEndOfFile), TextFails(kInputPastEndOfFile)}},
      {"failed conversion moves on", "12x,5", {IntFails(kTypeMismatch), Int(5)}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    SequentialInput input;
    input.Open(Write("items.ini", c.bytes), 1);
    RunSteps(input, 1, c.steps);
    input.Close(1);
  }
}

struct IntegerCase {
  std::string item;
  // Compared only when the error is 0; the failing rows just leave it at 0.
  std::int16_t value;
  int error;
};

// The item's form is judged before its size: 5000 nines overflow, but the same digits with an x
// after them are a type mismatch. Leading zeros do not count towards overflow, so a long run of
// them before 32767 still fits. An empty item reads as 0, while a sign alone is an error.
TEST_F(SequentialInputTest, ReadsIntegers) {
  const std::string huge(5000, '9');
  const std::vector<IntegerCase> cases = {
      {"0", 0, 0},
      {"32767", 32767, 0},
      {"32768", 0, kOverflow},
      {"-32768", -32768, 0},
      {"-32769", 0, kOverflow},
      {"+5", 5, 0},
      {"-0", 0, 0},
      {"00012", 12, 0},
      {"000000000000000000000000032767", 32767, 0},
      {"  -7\t", -7, 0},
      {"\" 42 \"", 42, 0},
      {"\"12\"x", 12, 0},
      {"", 0, 0},
      {"\"\"", 0, 0},
      {huge, 0, kOverflow},
      {"-" + huge, 0, kOverflow},
      {"12x", 0, kTypeMismatch},
      {"abc", 0, kTypeMismatch},
      {"-", 0, kTypeMismatch},
      {"+", 0, kTypeMismatch},
      {"+-1", 0, kTypeMismatch},
      {"1 2", 0, kTypeMismatch},
      {"1.5", 0, kTypeMismatch},
      {"1e3", 0, kTypeMismatch},
      {"0x10", 0, kTypeMismatch},
      {huge + "x", 0, kTypeMismatch},
      {"\xEF\xBC\x91", 0, kTypeMismatch},  // a full-width digit
      {std::string("1\0", 2), 0, kTypeMismatch},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.item));
    SequentialInput input;
    // The text after the integer must still read as "next", which shows that a failed conversion
    // uses up its whole item and nothing beyond it.
    input.Open(Write("integer.ini", c.item + "\nnext\n"), 1);
    RunSteps(input, 1, {c.error == 0 ? Int(c.value) : IntFails(c.error), Txt(u"next")});
  }
}

TEST_F(SequentialInputTest, MessagesNameTheItemAndFile) {
  const std::string path = Write("kaldu.ini", "12x,40000,\"open");
  SequentialInput input;
  input.Open(path, 1);
  std::int16_t value = 0;
  const Error mismatch = ErrorOf([&] { input.InputInteger(1, value); });
  EXPECT_THAT(mismatch.what(), HasSubstr("\"12x\""));
  EXPECT_THAT(mismatch.what(), HasSubstr(path));
  const Error overflow = ErrorOf([&] { input.InputInteger(1, value); });
  EXPECT_THAT(overflow.what(), HasSubstr("40000"));
  EXPECT_THAT(overflow.what(), HasSubstr(path));
  // The third item opens a quote that never closes. This read takes the rest of the file, so the
  // one after it finds nothing and reports the plain end of file.
  const Error unclosed = ErrorOf([&] { input.InputInteger(1, value); });
  EXPECT_THAT(unclosed.what(), HasSubstr(path));
  EXPECT_THAT(unclosed.what(), HasSubstr("quote"));
  const Error end = ErrorOf([&] { input.InputInteger(1, value); });
  EXPECT_EQ(end.what(), "input past end of file: " + path);
}

TEST_F(SequentialInputTest, EndOfFileAtEachOfSixItems) {
  const std::vector<std::string> lines = {"Kaldu\n", "/usr/bin/app\n", "1\n", "2\n", "3\n", "T\n"};
  const std::vector<Step> reads = {Txt(u"Kaldu"), Txt(u"/usr/bin/app"), Int(1), Int(2), Int(3),
                                   Txt(u"T")};
  for (std::size_t missing = 0; missing < reads.size(); ++missing) {
    SCOPED_TRACE("file ends before item " + std::to_string(missing + 1));
    std::string bytes;
    // With missing = 2 the file holds the first two lines: two texts read well, and the third
    // read, an integer, must fail. With missing = 0 the file is empty.
    for (std::size_t i = 0; i < missing; ++i) bytes += lines[i];
    std::vector<Step> steps(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(missing));
    // The failing read asks for the type that the missing item would have had, so both kinds of
    // read meet the end of the file.
    steps.push_back(reads[missing].integer ? IntFails(kInputPastEndOfFile)
                                           : TextFails(kInputPastEndOfFile));
    SequentialInput input;
    input.Open(Write("short.ini", bytes), 1);
    RunSteps(input, 1, steps);
  }
}

TEST_F(SequentialInputTest, NothingPastTheSixthItemIsParsed) {
  const std::string six = "Kaldu\n/usr/bin/app\n1\n2\n3\nT\n";
  const std::vector<Step> steps = {Txt(u"Kaldu"), Txt(u"/usr/bin/app"), Int(1), Int(2), Int(3),
                                   Txt(u"T")};
  // One tail would fail as an item because its quote never closes, and the other is one very long
  // item. Neither may disturb the six reads before it.
  for (const std::string& tail :
       {std::string("\"never closed\n\xFF\xFE"), std::string(300000, '\0')}) {
    SequentialInput input;
    input.Open(Write("tail.ini", six + tail), 1);
    RunSteps(input, 1, steps);
  }
}

TEST_F(SequentialInputTest, CustomFallbackTakesBadBytes) {
  // The fallback gets only bytes that are not valid UTF-8. A lone E9 becomes a question mark,
  // while C3 A9 is still decoded as one character. Without a custom fallback, E9 reads as U+00E9.
  SequentialInput input([](unsigned char) { return u'?'; });
  input.Open(Write("fallback.ini", "caf\xE9,caf\xC3\xA9"), 1);
  RunSteps(input, 1, {Txt(u"caf?"), Txt(u"caf\u00E9")});
}

TEST_F(SequentialInputTest, LongItemsAreWhole) {
  // 20 x 1,048,576 = 20,971,520 characters in one item. The quoted item has 300,000 bytes between
  // its outer quotes and shrinks to 200,000 characters, as each doubled quote becomes one. Reading
  // "end" afterwards shows that both stopped at the right byte.
  const std::size_t size = 20u << 20;
  std::string quoted = "\"";
  for (std::size_t i = 0; i < 100000; ++i) quoted += "a\"\"";
  quoted += "\"";
  Text expectedQuoted;
  for (std::size_t i = 0; i < 100000; ++i) expectedQuoted += u"a\"";

  SequentialInput input;
  input.Open(Write("long.ini", std::string(size, 'x') + "\n" + quoted + "\nend"), 1);
  RunSteps(input, 1, {Txt(Text(size, u'x')), Txt(expectedQuoted), Txt(u"end")});
}

TEST_F(SequentialInputTest, SameFileUnderTwoNumbersReadsIndependently) {
  const std::string path = Write("twice.ini", "a,b");
  SequentialInput input;
  input.Open(path, 1);
  input.Open(path, 2);
  // The reads on number 1 are split around those on number 2: if the two shared a position, the
  // last step would not find b.
  RunSteps(input, 1, {Txt(u"a")});
  RunSteps(input, 2, {Txt(u"a"), Txt(u"b")});
  RunSteps(input, 1, {Txt(u"b"), TextFails(kInputPastEndOfFile)});
}

TEST_F(SequentialInputTest, FileNumbers) {
  const std::string first = Write("first.ini", "one,two");
  const std::string second = Write("second.ini", "other");
  SequentialInput input;
  Text text = kUntouchedText;
  std::int16_t value = kUntouchedInteger;

  EXPECT_FALSE(input.IsOpen(3));
  EXPECT_EQ(ErrorOf([&] { input.InputText(3, text); }).number(), kBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { input.InputInteger(3, value); }).number(), kBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { input.Close(3); }).number(), kBadFileNumber);
  EXPECT_EQ(text, kUntouchedText);
  EXPECT_EQ(value, kUntouchedInteger);

  input.Open(first, 3);
  EXPECT_TRUE(input.IsOpen(3));
  // A number in use is refused for another file and for the same one. The refusal must not touch
  // the open file, whose first item is still read next.
  EXPECT_EQ(ErrorOf([&] { input.Open(second, 3); }).number(), kFileAlreadyOpen);
  EXPECT_EQ(ErrorOf([&] { input.Open(first, 3); }).number(), kFileAlreadyOpen);
  RunSteps(input, 3, {Txt(u"one")});
  EXPECT_EQ(ErrorOf([&] { input.InputText(4, text); }).number(), kBadFileNumber);

  input.Close(3);
  EXPECT_FALSE(input.IsOpen(3));
  EXPECT_EQ(ErrorOf([&] { input.InputText(3, text); }).number(), kBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { input.Close(3); }).number(), kBadFileNumber);

  input.Open(first, 3);  // a reopened file starts over
  RunSteps(input, 3, {Txt(u"one"), Txt(u"two")});
}

#ifndef _WIN32

// The descriptor this process holds on `path`, or -1.
int DescriptorOf(const std::string& path) {
  // Finds the descriptor by comparing device and inode numbers, which identify a file whatever
  // path it was opened by. Numbers that are not open make fstat fail and are passed over. Only the
  // first 4096 are searched, and the lowest match is returned.
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return -1;
  for (int fd = 0; fd < 4096; ++fd) {
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino)
      return fd;
  }
  return -1;
}

TEST_F(SequentialInputTest, ReadsOnlyWhatTheItemsNeed) {
  const std::string path = Write("big.ini", "Kaldu\n/usr/bin/app\n1\n2\n3\nT\n");
  const off_t size = off_t{64} << 20;
  // Growing a file with truncate fills the new part with NUL bytes.
  ASSERT_EQ(::truncate(path.c_str(), size), 0);  // a 64 MiB run of NUL bytes as a seventh item

  SequentialInput input;
  input.Open(path, 1);
  RunSteps(input, 1, {Txt(u"Kaldu"), Txt(u"/usr/bin/app"), Int(1), Int(2), Int(3), Txt(u"T")});
  const int fd = DescriptorOf(path);
  ASSERT_GE(fd, 0);
  // Moving by 0 from the current place only reports the offset, which includes bytes that were
  // buffered ahead. Up to 1 MiB of the 64 is accepted, so reading in blocks passes and loading the
  // whole file does not.
  const off_t consumed = ::lseek(fd, 0, SEEK_CUR);
  EXPECT_GT(consumed, 0);
  EXPECT_LE(consumed, off_t{1} << 20);
}

TEST_F(SequentialInputTest, ClosingReleasesTheFile) {
  const std::string path = Write("release.ini", "a");
  {
    SequentialInput input;
    input.Open(path, 1);
    EXPECT_GE(DescriptorOf(path), 0);
    input.Close(1);
    EXPECT_EQ(DescriptorOf(path), -1);
    input.Open(path, 1);
    // Both numbers are left open on purpose, so that the check after the block shows the
    // destructor releasing them.
    input.Open(path, 2);
  }
  EXPECT_EQ(DescriptorOf(path), -1);
}

struct OpenFailure {
  const char* name;
  std::string path;
  int error;
  const char* reason;
};

TEST_F(SequentialInputTest, OpenFailures) {
  const std::string existing = Write("kaldu.ini", "a");
  const std::string fifo = (dir_ / "fifo.ini").string();
  // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer
  // and hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<OpenFailure> cases = {
      {"missing", (dir_ / "missing.ini").string(), kFileNotFound, "No such file or directory"},
      {"missing folder", (dir_ / "none" / "kaldu.ini").string(), kFileNotFound,
       "No such file or directory"},
      {"directory", dir_.string(), kPathFileAccessError, "Is a directory"},
      {"FIFO", fifo, kPathFileAccessError, "not a regular file"},
      {"below a file", existing + "/kaldu.ini", kPathFileAccessError, "Not a directory"},
      {"NUL in name", existing + std::string(1, '\0') + "x", kPathFileAccessError, "NUL"},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    SequentialInput input;
    // For "below a file", kaldu.ini itself stands where a folder should be, so the system reports
    // a different reason than for a folder that is missing.
    const Error error = ErrorOf([&] { input.Open(c.path, 1); });
    EXPECT_EQ(error.number(), c.error);
    std::string shown = c.path;  // a NUL is shown as \0
    if (const auto nul = shown.find('\0'); nul != std::string::npos) shown.replace(nul, 1, "\\0");
    EXPECT_THAT(error.what(), HasSubstr("cannot open " + shown + ": "));
    EXPECT_THAT(error.what(), HasSubstr(c.reason));
    // A failed open must leave its number free.
    EXPECT_FALSE(input.IsOpen(1));
  }
}

#endif

}  // namespace
}  // namespace forms
