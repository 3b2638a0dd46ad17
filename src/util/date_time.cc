#include "util/date_time.h"

#include <array>

#include "util/text_case.h"

namespace taly {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Days from 1 January 1600 to 1 March 1600.
constexpr DayNumber kFirstMarch1600 = 60;
// Days in 400 Gregorian years.
constexpr int kDaysPer400Years = 146097;

// Division rounding towards minus infinity, so that days before the first
// day come out right as well.
int FloorDiv(int a, int b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The run of `letter` that a picture fills: the first occurrence of the
// lower-case letter, else of the upper-case one, and the characters of the
// same letter (in either case) right after it. False when the picture has
// neither.
bool FindRun(const std::string& picture, char letter, size_t* begin,
             size_t* end) {
  const char upper = UpperChar(letter);
  size_t start = picture.find(letter);
  if (start == std::string::npos) start = picture.find(upper);
  if (start == std::string::npos) return false;
  size_t stop = start + 1;
  while (stop < picture.size() && UpperChar(picture[stop]) == upper) ++stop;
  *begin = start;
  *end = stop;
  return true;
}

// Writes the number right-aligned into the run of `letter`; positions left
// of its digits become "0" under a lower-case letter and a blank under an
// upper-case one. A run shorter than the number keeps its last digits.
void FillNumberRun(std::string* picture, char letter, int number) {
  size_t begin = 0;
  size_t end = 0;
  if (!FindRun(*picture, letter, &begin, &end)) return;
  std::string digits = std::to_string(number);
  size_t used = digits.size();
  for (size_t i = end; i-- > begin;) {
    if (used > 0) {
      (*picture)[i] = digits[--used];
    } else {
      (*picture)[i] = (*picture)[i] == letter ? '0' : ' ';
    }
  }
}

// Writes the month name, cut or padded with blanks to the run's length, into
// the run of "n"; under an upper-case "N" the letter is written in capitals.
void FillMonthNameRun(std::string* picture, int month) {
  size_t begin = 0;
  size_t end = 0;
  if (!FindRun(*picture, 'n', &begin, &end)) return;
  std::string_view name = kMonthNames[month - 1];
  for (size_t i = begin; i < end; ++i) {
    size_t k = i - begin;
    char c = k < name.size() ? name[k] : ' ';
    (*picture)[i] = (*picture)[i] == 'N' ? UpperChar(c) : c;
  }
}

}  // namespace

DayNumber DayNumberOf(int year, int month, int day) {
  if (year == 1600 && month <= 2) {
    // Before the first March the March-based count below does not apply.
    return month == 1 ? day - 1 : day - 1 + 31;
  }
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const int y = year - 1600;
  return FloorDiv(y, 100) * kDaysPer400Years / 4 +
         (y - FloorDiv(y, 100) * 100) * 1461 / 4 + (153 * month - 457) / 5 +
         day + 59;
}

void DateOfDayNumber(DayNumber days, int* year, int* month, int* day) {
  // Count from 1 March 1600, so that the leap day ends a year.
  const int since_march = days - kFirstMarch1600;
  const int era = FloorDiv(since_march, kDaysPer400Years);
  const int day_of_era = since_march - era * kDaysPer400Years;  // 0..146096
  const int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
                           day_of_era / 146096) /
                          365;  // 0..399
  const int day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int month_from_march = (5 * day_of_year + 2) / 153;  // 0..11
  *day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  *month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  *year = 1600 + era * 400 + year_of_era + (*month <= 2 ? 1 : 0);
}

std::string FormatDate(std::string_view picture, DayNumber date) {
  int year = 0;
  int month = 0;
  int day = 0;
  DateOfDayNumber(date, &year, &month, &day);
  std::string result(picture);
  FillNumberRun(&result, 'd', day);
  FillMonthNameRun(&result, month);
  return result;
}

std::string FormatTimeOfDay(std::string_view picture, int hour, int minute,
                            int second) {
  std::string result(picture);
  FillNumberRun(&result, 'h', ((hour % 24) + 24) % 24);
  FillNumberRun(&result, 'm', minute);
  FillNumberRun(&result, 's', second);
  return result;
}

int32_t MillisecondsOfDay(int hour, int minute, int second, int hundredths) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + hundredths * 10;
}

}  // namespace taly
