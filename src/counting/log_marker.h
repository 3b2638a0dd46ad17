// Appending a scan's marker to the log it scanned, so that the next scan
// starts after it.
#ifndef TALY_COUNTING_LOG_MARKER_H_
#define TALY_COUNTING_LOG_MARKER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace taly {

enum class LogReadResult { kRead, kCannotOpen, kCannotRead };

// The first pass of a scan: the number of the last line of the log that
// holds a marker (0 when there is none). Line numbers are 64-bit, so logs of
// any length are told correctly. A log that cannot be read to its end gives
// kCannotRead: a marker that could not be read could hide where the last
// scan ended, and counting from an earlier one would count twice.
LogReadResult FindLastMarker(Env* env, const std::string& path,
                             uint64_t* last_marker);

enum class LogAppendResult { kAppended, kCannotOpen, kCannotWrite };

// Opens the log for appending (its end-of-file mark is cut off),
// adds the lines, each with CR LF, and flushes them to disk, so that a marker
// survives a power cut as surely as the counts it stands for. When the log's
// last line has no line end, a CR LF goes first, so that the board's line is
// not run together with the marker.
LogAppendResult AppendLinesToLog(Env* env, const std::string& path,
                                 const std::vector<std::string>& lines);

}  // namespace taly

#endif  // TALY_COUNTING_LOG_MARKER_H_
