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
#include "filelist/line_reader.h"
#include "run/run_context.h"
#include "run/stop_request.h"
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

// The lines a scan examines, those after the lines earlier scans dealt
// with, one after another.
class LogLines {
 public:
  LogLines(LineReader* reader, DownloadBatch* batch, uint64_t skip)
      : reader_(reader), batch_(batch), skip_(skip) {}

  // The next line and its number (counted from 1 at the first line of the
  // log); the line is valid until the next call. False at the end of the
  // lines, when they cannot be read, and on a stop request (stopped()).
  bool Next(uint64_t* line_number, std::string_view* line) {
    // Each line is viewed where it was read, without a copy of its own.
    while (reader_->ReadCutLine(line, &storage_)) {
      if (StopRequested()) {
        stopped_ = true;
        return false;
      }
      ++line_number_;
      batch_->LineRead();
      if (line_number_ > skip_) {
        *line_number = line_number_;
        return true;
      }
    }
    return false;
  }
  bool stopped() const { return stopped_; }

 private:
  LineReader* reader_;
  DownloadBatch* batch_;
  uint64_t skip_;
  uint64_t line_number_ = 0;
  bool stopped_ = false;
  std::string storage_;
};

// Examines the lines, each as lines.Next() gives it, until Next() is false
// or a line's result is not OK. A non-OK result ends the run.
using LogLinesFunction =
    std::function<Status(LogLines& lines, DownloadBatch* batch)>;

// A LogLinesFunction that examines each line with
// examine(line_number, line, batch), a Status as the result. The lines are
// examined in one loop with it: a scan examines a hundred thousand.
template <typename Examine>
LogLinesFunction EachLine(Examine examine) {
  return [examine](LogLines& lines, DownloadBatch* batch) mutable {
    uint64_t line_number = 0;
    std::string_view line;
    while (lines.Next(&line_number, &line)) {
      Status s = examine(line_number, line, batch);
      if (!s.ok()) return s;
    }
    return Status::OK();
  };
}

struct LogScan {
  std::string path;
  LogScanMessages messages;
  // Written once the log is open for the second pass, before its first line
  // is examined; nothing when empty.
  std::string opening_note;
  // Without one, the second opening is made but no line is examined and no
  // marker appended.
  LogLinesFunction examine_lines;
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
