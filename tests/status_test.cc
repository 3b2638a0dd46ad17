#include "util/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace taly {
namespace {

constexpr char kUnknown[] = "Unknown error.";

TEST(DosErrorTextTest, NumbersTheHostReportsHaveTheirTexts) {
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {kDosFileNotFound, "File not found"},
      {kDosPathNotFound, "Path not found"},
      {kDosAccessDenied, "Access denied: (already in use)"},
      {kDosInvalidHandle, "Invalid handle"},
      {kDosNotEnoughMemory, "Not enough memory"},
      {kDosDiskReadError, "Disk read error"},
      {kDosDiskWriteError, "Disk write error"},
      {kDosFileNotOpen, "File not open"},
      {kDosWriteProtected, "Disk is write protected"},
      // The ends of the other ranges, and the one text in lower case.
      {18, "No more files"},
      {106, "Invalid numeric format"},
      {153, "unknown command"},
      {162, "Hardware error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorText(c.number), c.text) << c.number;
  }
}

// The known numbers lie in three ranges: the DOS numbers up to 18, the
// input/output errors from 100 and the critical errors from 150. Each has a
// text of its own; every other number, in or between the ranges, is unknown.
TEST(DosErrorTextTest, TwentyEightDistinctTextsInThreeRanges) {
  std::set<std::string> texts;
  int known = 0;
  for (int number = -1000; number <= 70000; ++number) {
    const std::string text = DosErrorText(number);
    if (text == kUnknown) continue;
    SCOPED_TRACE(number);
    ++known;
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE((number >= 2 && number <= 18) ||
                (number >= 100 && number <= 106) ||
                (number >= 150 && number <= 162));
    EXPECT_TRUE(texts.insert(text).second) << text;
  }
  EXPECT_EQ(known, 28);
}

TEST(DosErrorTextTest, OtherNumbersAreUnknown) {
  for (int number : {0, 1, 4, 7, 9, 12, 99, 107, 149, 163, -1, 65535}) {
    EXPECT_EQ(DosErrorText(number), kUnknown) << number;
  }
}

TEST(StatusTest, OkErrorAndEndOfRun) {
  EXPECT_TRUE(Status::OK().ok());
  EXPECT_EQ(Status::OK().dos_error(), 0);

  Status error = Status::Error(kDosAccessDenied, "cannot open X");
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.dos_error(), kDosAccessDenied);
  EXPECT_EQ(error.message(), "cannot open X");
  EXPECT_EQ(error.exit_status(), 1);

  Status end = Status::EndRun(10, "");
  EXPECT_FALSE(end.ok());
  EXPECT_EQ(end.exit_status(), 10);
  EXPECT_EQ(end.message(), "");
}

}  // namespace
}  // namespace taly
