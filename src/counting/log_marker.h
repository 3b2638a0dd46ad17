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

// Reads n bytes of a log from `offset`, in as many reads as the file needs;
// fails when the log ends sooner.
Status ReadLogBytes(SequentialFile* file, int64_t offset, size_t n,
                    std::string* bytes);

enum class LogAppendResult {
  kAppended,
  kCannotOpen,
  kCannotWrite,
  kNotAtLineEnd,  // nothing appended
};

// Opens the log for appending (its end-of-file mark is cut off), adds the
// lines and flushes them to disk, so that a marker survives a power cut as
// surely as the counts it stands for. Each line ends as the log's last line
// end does: in LF when that is a lone LF, else in CR LF (also in a log
// without any line end). When the log's last line has no line end (the
// board is writing it), nothing is appended: the lines would land inside the
// board's line. A last line closed by the DOS end-of-file mark gets its line
// end first. With expected_size, a log of another size (the board wrote to
// it meanwhile, and may be writing still) gets nothing either.
LogAppendResult AppendLinesToLog(Env* env, const std::string& path,
                                 const std::vector<std::string>& lines,
                                 int64_t expected_size = -1);

}  // namespace taly

#endif  // TALY_COUNTING_LOG_MARKER_H_
