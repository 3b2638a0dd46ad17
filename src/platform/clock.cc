/*
 * Each function reads the local clock once through env->Now(), so the fields it converts come from
 * a single reading, and turns it into a day number, a filled time picture or milliseconds since
 * midnight.
 */
#include "platform/clock.h"

namespace taly {

DayNumber TodayDate(Env* env) {
  LocalTime now = env->Now();
  return DayNumberOf(now.year, now.month, now.day);
}

std::string FormatCurrentTime(Env* env, std::string_view picture) {
  LocalTime now = env->Now();
  return FormatTimeOfDay(picture, now.hour, now.minute, now.second);
}

int32_t MillisecondsToday(Env* env) {
  LocalTime now = env->Now();
  return MillisecondsOfDay(now.hour, now.minute, now.second, now.hundredths);
}

}  // namespace taly
