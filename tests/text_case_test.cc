#include "util/text_case.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace taly {
namespace {

char Code(int code) { return static_cast<char>(code); }
int CodeOf(char c) { return static_cast<unsigned char>(c); }

// The code page 437 capitals of codes 80h to A5h; codes missing here map to
// themselves.
const std::map<int, int> kUpperChanges = {
    {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
    {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
    {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
};

const std::map<int, int> kLowerChanges = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
    {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4},
};

int Expected(const std::map<int, int>& changes, int code) {
  auto it = changes.find(code);
  return it == changes.end() ? code : it->second;
}

TEST(TextCaseTest, UpperCaseOfEveryCode) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    int expected = code;
    if (code >= 'a' && code <= 'z') expected = code - 'a' + 'A';
    if (code >= 0x80 && code <= 0xA5) expected = Expected(kUpperChanges, code);
    EXPECT_EQ(CodeOf(UpperChar(Code(code))), expected);
    EXPECT_EQ(CodeOf(UpperText(std::string(1, Code(code)))[0]), expected);
  }
}

TEST(TextCaseTest, LowerCaseOfEveryCode) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    int expected = code;
    if (code >= 'A' && code <= 'Z') expected = code - 'A' + 'a';
    if (code >= 0x80 && code <= 0xA5) expected = Expected(kLowerChanges, code);
    EXPECT_EQ(CodeOf(LowerText(std::string(1, Code(code)))[0]), expected);
  }
}

TEST(TextCaseTest, WholeTexts) {
  EXPECT_EQ(UpperText("c:\\files\\foo.zip"), "C:\\FILES\\FOO.ZIP");
  EXPECT_EQ(LowerText("C:\\FILES\\FOO.ZIP"), "c:\\files\\foo.zip");
  EXPECT_EQ(UpperText(""), "");
  EXPECT_EQ(LowerText(""), "");
  // Small e acute becomes capital E; codes above A5h stay.
  EXPECT_EQ(UpperText(std::string("caf\x82 \xE1\xFF")), "CAFE \xE1\xFF");
  // Capital A diaeresis becomes small a diaeresis; codes above A5h stay.
  EXPECT_EQ(LowerText(std::string("\x8E\xA6\xFF")), "\x84\xA6\xFF");
  // NUL bytes pass and the length never changes.
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(UpperText(with_nul), std::string("A\0B", 3));
  EXPECT_EQ(LowerText(UpperText(with_nul)), with_nul);
}

TEST(TextCaseTest, PadLeftWith) {
  struct Case {
    std::string text;
    char pad;
    size_t width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"42", ' ', 5, "   42"},
      {"42", '0', 4, "0042"},
      {"=", '=', 10, "=========="},  // a rule of equal signs
      {"", '-', 3, "---"},
      {"abc", ' ', 3, "abc"},        // width equal to the length
      {"abcdef", ' ', 3, "abcdef"},  // never cut
      {"abc", ' ', 0, "abc"},
      {"x", '*', 255, std::string(254, '*') + "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadLeftWith(c.text, c.pad, c.width), c.expected);
  }
}

TEST(TextCaseTest, SameNameIgnoringCase) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"C:\\F\\FILES.BBS", "c:\\f\\files.bbs", true},
      {"C:\\F\\FILES.BBS", "C:\\F\\FILES.BB", false},  // lengths differ
      {"C:\\F\\FILES.BBS", "C:\\G\\FILES.BBS", false},
      {"caf\x82", "CAFE", false},       // only A to Z fold, as the host
      {"\x84.BBS", "\x8E.bbs", false},  // looks names up
      {"\x84.bbs", "\x84.BBS", true},
      {"\xE1", "\xE1", true},  // outside the table: itself
      {"\xE1", "\xE2", false},
      {"FILES.$$$", "files.$$$", true},
      {"", "", true},
      {std::string("A\0", 2), "A ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(SameNameIgnoringCase(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

TEST(TextCaseTest, TrimBlanks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  FILES.BBS  ", "FILES.BBS"},
      {"FILES.BBS", "FILES.BBS"},
      {std::string("NAME\0\0\0\0", 8), "NAME"},  // NUL-padded field
      {"\t \r\n text \x1A", "text"},
      {"a  b", "a  b"},  // inside characters stay
      {" \t \t ", ""},
      {"", ""},
      {std::string("\0", 1), ""},
      {"\x21!\x21", "!!!"},            // code 33 is not trimmed
      {"\xFF x \xFF", "\xFF x \xFF"},  // nor are codes above 127
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.expected);
  }
}

}  // namespace
}  // namespace taly
