// Today's date and the time of day, read from the local clock.
#ifndef TALY_PLATFORM_CLOCK_H_
#define TALY_PLATFORM_CLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "util/date_time.h"

namespace taly {

DayNumber TodayDate(Env* env);
// The picture ("hh:mm:ss") filled with the current time of day.
std::string FormatCurrentTime(Env* env, std::string_view picture);
// Milliseconds since midnight, in steps of 10.
int32_t MillisecondsToday(Env* env);

}  // namespace taly

#endif  // TALY_PLATFORM_CLOCK_H_
