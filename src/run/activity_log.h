// TALY.LOG, the program's own record of the counters it raised and the lists
// it left alone for lack of disk space. Open from before the first pass to
// after the last when /f is given.
#ifndef TALY_RUN_ACTIVITY_LOG_H_
#define TALY_RUN_ACTIVITY_LOG_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/env.h"
#include "util/status.h"
#include "util/text_gather.h"

namespace taly {

inline constexpr char kActivityLogName[] = "TALY.LOG";

class ActivityLog {
 public:
  // Opens TALY.LOG for appending when it exists (a failure is shown and the
  // run goes on, with no log open), or creates it and writes its header. A
  // log that cannot be created ends the run with exit status 3.
  Status Open(Env* env, Console* console);
  // Adds one line. Fails when the log is not open (it could not be opened
  // for appending) or the write fails; such a failure ends the run.
  Status WriteLine(std::string_view line);
  // Adds one line given with its "\r\n": the same as WriteLine of the line
  // before it.
  Status WriteEndedLine(std::string_view line_and_end);
  // Room for one line of `size` bytes with its "\r\n", which the caller
  // writes in place and then adds with EndLine() before anything else is
  // asked of the log: a writer of many lines forms each where it goes.
  char* LineRoom(size_t size) { return gathered_.Room(size); }
  // Adds the line written in LineRoom(), as WriteEndedLine() would: false
  // when that fails, *failure then says why (untouched otherwise, so that
  // a writer of many lines makes no status for each).
  bool EndLine(Status* failure) {
    if (file_ != nullptr && gathered_.size() < gather_size_) return true;
    *failure = WriteGathered();
    return failure->ok();
  }
  // Puts the lines written so far on disk (written out and flushed), so that
  // the record of a change is there before the change itself. Nothing to do
  // when the log is not open.
  Status Sync();
  Status Close();
  bool is_open() const { return file_ != nullptr; }

 private:
  // Gives the gathered lines to the file (a failure when it is not open).
  Status WriteGathered();

  std::unique_ptr<WritableFile> file_;
  // Lines not yet given to the file: as many as its GatherSize() holds go
  // to it in one piece, which a file that buffers its writes takes as they
  // would have left its buffer; a file that does not gets each line alone.
  TextGather gathered_;
  size_t gather_size_ = 0;
};

// The two header lines of a new log or report: the title with the date and
// time, and a row of "=" as long as it.
std::string HeaderTitleLine(Env* env);
std::string HeaderRuleLine(Env* env);

// Writes the header of a newly created log, then an empty console line.
Status WriteLogHeader(Env* env, Console* console, WritableFile* log);

}  // namespace taly

#endif  // TALY_RUN_ACTIVITY_LOG_H_
