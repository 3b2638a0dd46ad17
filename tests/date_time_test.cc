#include "util/date_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "util/text_case.h"

namespace taly {
namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

struct DayCase {
  int year;
  int month;
  int day;
  DayNumber days;
};

TEST(DayNumberTest, KnownDays) {
  const std::vector<DayCase> cases = {
      {1600, 1, 1, 0},        {1600, 1, 31, 30},     {1600, 2, 1, 31},
      {1600, 2, 29, 59},      {1600, 3, 1, 60},      {1600, 12, 31, 365},
      {1601, 1, 1, 366},      {1700, 1, 1, 36525},   {1700, 3, 1, 36584},
      {2000, 1, 1, 146097},   {2000, 2, 29, 146156}, {2000, 3, 1, 146157},
      {3999, 12, 31, 876581},
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DayNumberOf(c.year, c.month, c.day), c.days);
    int year = 0, month = 0, day = 0;
    DateOfDayNumber(c.days, &year, &month, &day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

// Walks the calendar one day at a time from 1 January 1600 to 31 December
// 3999 and checks both directions for every day.
TEST(DayNumberTest, RoundTripOverTheWholeRange) {
  int year = 1600, month = 1, day = 1;
  DayNumber expected = 0;
  while (year <= 3999) {
    ASSERT_EQ(DayNumberOf(year, month, day), expected)
        << year << "-" << month << "-" << day;
    int y = 0, m = 0, d = 0;
    DateOfDayNumber(expected, &y, &m, &d);
    ASSERT_EQ(y, year) << "day " << expected;
    ASSERT_EQ(m, month) << "day " << expected;
    ASSERT_EQ(d, day) << "day " << expected;
    ++expected;
    if (++day > DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  EXPECT_EQ(expected, 876582);
}

TEST(FormatDateTest, PicturesOfDayAndMonth) {
  struct Case {
    std::string picture;
    int year;
    int month;
    int day;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The picture the program uses.
      {"dd nnn", 1994, 12, 5, "05 Dec"},
      {"dd nnn", 1995, 3, 15, "15 Mar"},
      {"dd nnn", 1995, 5, 1, "01 May"},
      {"dd nnn", 1600, 1, 1, "01 Jan"},
      {"dd nnn", 1600, 2, 29, "29 Feb"},
      {"dd nnn", 3999, 12, 31, "31 Dec"},
      // Upper-case letters: blanks before the digits, capital letters.
      {"DD NNN", 1994, 12, 5, " 5 DEC"},
      {"Dd nnN", 1995, 9, 5, "D5 SeP"},  // the lower-case run is filled
      {"dD", 1995, 9, 5, "05"},
      // Runs shorter or longer than the value.
      {"d", 1995, 3, 15, "5"},
      {"dddd", 1995, 3, 15, "0015"},
      {"n", 1995, 9, 1, "S"},
      {"nnnnnnnnnnnn", 1995, 9, 1, "September   "},
      {"NNNNNNNNNNNN", 1995, 5, 1, "MAY         "},
      // Other characters are copied; only the first run is filled.
      {"[dd/nnn] dd", 1995, 3, 15, "[15/Mar] dd"},
      {"nnn-dd", 1995, 3, 15, "Mar-15"},
      {"xyz", 1995, 3, 15, "xyz"},
      {"", 1995, 3, 15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("picture \"" + c.picture + "\"");
    EXPECT_EQ(FormatDate(c.picture, DayNumberOf(c.year, c.month, c.day)),
              c.expected);
  }
}

// A run of twelve "n" holds the whole name, padded with blanks; three hold
// its first three letters; under "N" the same letters are capitals. The
// names are distinct, and so are their first three letters.
TEST(FormatDateTest, MonthNamesWholeAndCut) {
  std::set<std::string> names;
  std::set<std::string> short_names;
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    const DayNumber day = DayNumberOf(2024, month, 10);
    const std::string padded = FormatDate("nnnnnnnnnnnn", day);
    ASSERT_EQ(padded.size(), 12u);
    const std::string name = padded.substr(0, padded.find_last_not_of(' ') + 1);
    ASSERT_GE(name.size(), 3u);
    EXPECT_EQ(name.find(' '), std::string::npos);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0])));
    EXPECT_EQ(FormatDate("dd nnn", day), "10 " + name.substr(0, 3));
    EXPECT_EQ(FormatDate("NNNNNNNNNNNN", day), UpperText(padded));
    names.insert(name);
    short_names.insert(name.substr(0, 3));
  }
  EXPECT_EQ(names.size(), 12u);
  EXPECT_EQ(short_names.size(), 12u);
  // A few fixed rows: the first, the shortest, the longest and the last.
  EXPECT_EQ(FormatDate("nnnnnnnnnnnn", DayNumberOf(2024, 1, 1)),
            "January     ");
  EXPECT_EQ(FormatDate("nnnnnnnnnnnn", DayNumberOf(2024, 5, 1)),
            "May         ");
  EXPECT_EQ(FormatDate("nnnnnnnnnnnn", DayNumberOf(2024, 9, 1)),
            "September   ");
  EXPECT_EQ(FormatDate("nnnnnnnnnnnn", DayNumberOf(2024, 12, 1)),
            "December    ");
}

TEST(FormatTimeOfDayTest, Pictures) {
  struct Case {
    std::string picture;
    int hour;
    int minute;
    int second;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"hh:mm:ss", 9, 5, 7, "09:05:07"},
      {"hh:mm:ss", 23, 59, 59, "23:59:59"},
      {"hh:mm:ss", 0, 0, 0, "00:00:00"},
      {"hh:mm:ss", 12, 30, 0, "12:30:00"},
      {"hh:mm:ss", 24, 1, 2, "00:01:02"},  // hour modulo 24
      {"hh:mm:ss", 25, 1, 2, "01:01:02"},
      {"HH:MM:SS", 9, 5, 7, " 9: 5: 7"},
      {"h:mm", 9, 5, 0, "9:05"},
      {"h", 23, 0, 0, "3"},  // a short run keeps the last digits
      {"[hh.mm]", 7, 45, 0, "[07.45]"},
      {"", 7, 45, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("picture \"" + c.picture + "\"");
    EXPECT_EQ(FormatTimeOfDay(c.picture, c.hour, c.minute, c.second),
              c.expected);
  }
}

TEST(MillisecondsOfDayTest, TenMillisecondSteps) {
  EXPECT_EQ(MillisecondsOfDay(0, 0, 0, 0), 0);
  EXPECT_EQ(MillisecondsOfDay(23, 59, 59, 99), 86399990);
  EXPECT_EQ(MillisecondsOfDay(9, 5, 7, 50), 32707500);
  EXPECT_EQ(MillisecondsOfDay(0, 0, 1, 1), 1010);
}

}  // namespace
}  // namespace taly
