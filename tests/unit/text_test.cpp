#include "forms/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forms {
namespace {

char16_t Question(unsigned char) { return u'?'; }

Text Units(std::initializer_list<char16_t> units) { return Text(units); }

struct DecodeCase {
  std::string bytes;
  Text expected;
  ByteFallback fallback = Latin1Byte;
};

TEST(DecodeUtf8Test, DecodesValidAndFallsBackOnInvalidSequences) {
  const std::vector<DecodeCase> cases = {
      {"", u""},
      {"Kaldu", u"Kaldu"},
      {std::string("a\0b", 3), Text(u"a\0b", 3)},
      // Shortest and longest of each length.
      {"\xC2\x80", u"\u0080"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEE\x80\x80", u"\uE000"},
      // Overlong forms.
      {"\xC0\xAF", u"\u00C0\u00AF"},
      {"\xC1\xBF", u"\u00C1\u00BF"},
      {"\xE0\x80\xAF", u"\u00E0\u0080\u00AF"},
      {"\xE0\x9F\xBF", u"\u00E0\u009F\u00BF"},
      {"\xF0\x8F\xBF\xBF", u"\u00F0\u008F\u00BF\u00BF"},
      // Surrogates encoded in UTF-8.
      {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},
      {"\xED\xBF\xBF", u"\u00ED\u00BF\u00BF"},
      // Beyond U+10FFFF.
      {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
      {"\xF5\x80\x80\x80", u"\u00F5\u0080\u0080\u0080"},
      {"\xFF\xFE", u"\u00FF\u00FE"},
      // Stray continuation bytes.
      {"\x80", u"\u0080"},
      {"a\xBF"
       "b",
       u"a\u00BFb"},
      // Truncated sequences, at the end and followed by other bytes.
      {"\xE2\x82", u"\u00E2\u0082"},
      {"\xE2\x82"
       "A",
       u"\u00E2\u0082A"},
      {"\xF0\x9F\x98", u"\u00F0\u009F\u0098"},
      {"\xC3", u"\u00C3"},
      // Decoding resumes right after the bad byte.
      {"\xC3\xC3\xA9", u"\u00C3\u00E9"},
      {"\xE9t\xE9", u"\u00E9t\u00E9"},
      {"\xF0\xF0\x9F\x98\x80", u"\u00F0\U0001F600"},
      // The fallback is used for bad bytes only.
      {"\xE9\xC3\xA9x", u"?\u00E9x", Question},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes, c.fallback), c.expected)
        << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeUtf8Test, Latin1ByteKeepsTheCodePoint) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(Latin1Byte(static_cast<unsigned char>(byte)), static_cast<char16_t>(byte));
  }
}

struct EncodeCase {
  Text text;
  std::string expected;
};

TEST(EncodeUtf8Test, EncodesAndRoundTrips) {
  const std::vector<EncodeCase> cases = {
      {u"", ""},
      {u"Kaldu 1", "Kaldu 1"},
      {Text(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
      {u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(EncodeUtf8(c.text), c.expected);
    EXPECT_EQ(DecodeUtf8(EncodeUtf8(c.text)), c.text);
  }
}

TEST(EncodeUtf8Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<EncodeCase> cases = {
      {Units({0xD800}), r},
      {Units({0xDFFF}), r},
      {Units({u'a', 0xDC00, u'b'}), "a" + r + "b"},
      {Units({0xD83D, u'x'}), r + "x"},
      {Units({0xDE00, 0xD83D}), r + r},
      {Units({0xD83D, 0xD83D, 0xDE00}), r + "\xF0\x9F\x98\x80"},
      {Units({u'x', 0xD83D}), "x" + r},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(EncodeUtf8(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

struct UpperCaseCase {
  Text text;
  Text expected;
};

TEST(UpperCaseTest, MapsSimpleCapitals) {
  const std::vector<UpperCaseCase> cases = {
      {u"", u""},
      {u"kaldu launcher", u"KALDU LAUNCHER"},
      {u"ABC xyz 09 @[`{", u"ABC XYZ 09 @[`{"},
      {u"\u00E0\u00E9\u00EE\u00F5\u00FC\u00FE", u"\u00C0\u00C9\u00CE\u00D5\u00DC\u00DE"},
      {u"\u00F7\u00B5\u00DF", u"\u00F7\u00B5\u00DF"},  // ÷, µ and ß stay
      {u"\u00FF", u"\u0178"},
      {u"\u0101\u0107\u0131\u0133\u0137\u0138", u"\u0100\u0106I\u0132\u0136\u0138"},
      {u"\u013A\u0142\u0148\u0149\u014B\u0151\u0177",
       u"\u0139\u0141\u0147\u0149\u014A\u0150\u0176"},
      {u"\u017A\u017C\u017E\u017F", u"\u0179\u017B\u017DS"},
      {u"\u03B1\u03C1\u03C2\u03C3\u03C9\u03CA\u03CB",
       u"\u0391\u03A1\u03A3\u03A3\u03A9\u03AA\u03AB"},
      {u"\u03AC\u03AD\u03AF\u03CC\u03CD\u03CE", u"\u0386\u0388\u038A\u038C\u038E\u038F"},
      {u"\u0390\u03B0", u"\u0390\u03B0"},  // no one-to-one capital
      {u"\u043F\u0440\u0438\u0432\u0435\u0442", u"\u041F\u0420\u0418\u0412\u0415\u0422"},
      {u"\u0430\u044F\u0450\u0451\u045F", u"\u0410\u042F\u0400\u0401\u040F"},
      {u"\u0461\u4E2D\U0001F600", u"\u0461\u4E2D\U0001F600"},
  };
  for (const UpperCaseCase& c : cases) {
    EXPECT_EQ(UpperCase(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

TEST(UpperCaseTest, KeepsLengthAndIsStableOnEveryCodeUnit) {
  Text all;
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) all += static_cast<char16_t>(unit);
  const Text upper = UpperCase(all);
  ASSERT_EQ(upper.size(), all.size());
  EXPECT_EQ(UpperCase(upper), upper);
  for (std::size_t i = 0x80; i < 0xFF; ++i) {  // ÿ is the one that moves out of Latin-1
    if (upper[i] != all[i]) {
      EXPECT_EQ(upper[i] + 0x20, all[i]) << "U+" << std::hex << i;
    }
  }
}

}  // namespace
}  // namespace forms
