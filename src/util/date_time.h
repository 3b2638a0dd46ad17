// Calendar days and the "dd nnn" / "hh:mm:ss" pictures. Pure functions; the
// clock itself is read through the platform (see app/clock.h).
#ifndef TALY_UTIL_DATE_TIME_H_
#define TALY_UTIL_DATE_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace taly {

// Days since 1 January 1600 (day 0) in the Gregorian calendar.
using DayNumber = int32_t;

// For dates of the years 1600 to 3999 (day numbers 0 to 876581) the two are
// exact inverses.
DayNumber DayNumberOf(int year, int month, int day);
void DateOfDayNumber(DayNumber days, int* year, int* month, int* day);

// Fills the runs of "d" (day) and "n" (month name) of the picture. A run of a
// lower-case letter pads numbers with "0", of an upper-case letter with
// blanks; an upper-case "N" writes the name's letter in capitals.
std::string FormatDate(std::string_view picture, DayNumber date);
// Fills the runs of "h", "m" and "s" of the picture with a time of day (hour
// taken modulo 24).
std::string FormatTimeOfDay(std::string_view picture, int hour, int minute,
                            int second);
// ((h * 60 + m) * 60 + s) * 1000 + hundredths * 10.
int32_t MillisecondsOfDay(int hour, int minute, int second, int hundredths);

}  // namespace taly

#endif  // TALY_UTIL_DATE_TIME_H_
