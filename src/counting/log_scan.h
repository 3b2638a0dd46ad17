// The skeleton both log scans share: a first pass finds the last marker an
// earlier scan appended, a second pass hands every line after it to the
// scan's own line function, the downloads found are counted, and a new
// marker goes at the end, so the next scan starts after this one.
#ifndef TALY_COUNTING_LOG_SCAN_H_
#define TALY_COUNTING_LOG_SCAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/download_batch.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// The console lines of a scan, each written as it stands.
struct LogScanMessages {
  std::string cant_find;                // no file at the log's path
  std::string using_log;                // the log is there; says which it is
  std::string cant_open;                // the log cannot be opened for reading
  std::string error_reading;            // the log cannot be read to its end
  std::string cant_open_for_appending;  // the marker cannot be appended
  std::string cant_append;              // ... or not written and flushed
};

// Examines one line after the last marker. Line numbers count from 1 at the
// first line of the log. The line is valid during the call only. A non-OK
// result ends the run.
using LogLineFunction = std::function<Status(
    uint64_t line_number, std::string_view line, DownloadBatch* batch)>;

struct LogScan {
  std::string path;
  LogScanMessages messages;
  // Written once the log is open for the second pass, before its first line
  // is examined; nothing when empty.
  std::string opening_note;
  // Without one, the second opening is made but no line is examined and no
  // marker appended.
  LogLineFunction examine_line;
  // The lines of the marker, made when they are appended (they hold the
  // time of that moment).
  std::function<std::vector<std::string>()> marker_lines;
};

// Runs the scan. A log that is missing, cannot be opened or cannot be read
// is said on the console and ends the scan with OK; a non-OK result (from a
// line function or the counting) ends the run. Line numbers are 64 bits
// wide, so a log of any length is told apart from the lines an earlier scan
// dealt with. Lines are read whole.
Status ScanLog(RunContext& ctx, CountingMode mode, const LogScan& scan);

}  // namespace taly

#endif  // TALY_COUNTING_LOG_SCAN_H_
