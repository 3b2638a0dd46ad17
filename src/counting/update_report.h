// Where the messages of a counter update go besides straight through
// (DirectReport): a batch of downloads keeps them and shows them later in log
// order, so that the console and TALY.LOG read exactly as if each download
// had been counted on its own.
#ifndef TALY_COUNTING_UPDATE_REPORT_H_
#define TALY_COUNTING_UPDATE_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "filelist/list_update.h"
#include "run/run_context.h"
#include "util/status.h"
#include "util/text_gather.h"

namespace taly {

// Like DirectReport, but the console lines are gathered and written in
// larger pieces: a batch shows thousands of them at once. The bytes and their
// order on the console are the same; what is gathered is written before a
// beep, before a failure is returned, by Flush() and on destruction.
class GatheredReport : public UpdateReport {
 public:
  explicit GatheredReport(RunContext& ctx) : ctx_(ctx) {}
  ~GatheredReport() override { Flush(); }
  void ConsoleLine(std::string_view line) override;
  void WarningBeep() override;
  Status LogLine(std::string_view line) override;
  // A console line and, with `log_size` not 0, an activity log line
  // written in place: *console gets room for `console_size` bytes, the
  // line and its "\n", *log room for `log_size` bytes, the line and its
  // "\r\n". The caller writes both and then calls EndLines() before
  // anything else is asked of the report or the log: a caller that forms
  // many lines writes each once, where it goes.
  void LineRooms(size_t console_size, char** console, size_t log_size,
                 char** log) {
    *console = console_.Room(console_size);
    if (log_size != 0) *log = ctx_.log.LineRoom(log_size);
  }
  // Adds the lines written in LineRooms(): the log line, when there is one,
  // as LogLine() would. False when it cannot be written; *failure then
  // says why (see ActivityLog::EndLine).
  bool EndLines(bool log_line, Status* failure) {
    if (console_.size() >= kConsolePiece) Flush();
    if (!log_line || ctx_.log.EndLine(failure)) return true;
    Flush();
    return false;
  }
  void Flush();

 private:
  // Gathered console text is written when it reaches this size.
  static constexpr size_t kConsolePiece = 64 * 1024;

  RunContext& ctx_;
  TextGather console_;
};

// Kept in order, to be written later by Replay. Recording never fails; the
// activity log's own failure shows when the lines are replayed.
class RecordedReport : public UpdateReport {
 public:
  void ConsoleLine(std::string_view line) override;
  void WarningBeep() override;
  Status LogLine(std::string_view line) override;

  // Writes what was recorded, in order, to the console and the activity log.
  // Stops at the first activity log line that cannot be written.
  Status Replay(UpdateReport* out) const;

 private:
  enum class Kind { kConsole, kBeep, kLog };
  struct Event {
    Kind kind;
    std::string text;
  };
  std::vector<Event> events_;
};

}  // namespace taly

#endif  // TALY_COUNTING_UPDATE_REPORT_H_
