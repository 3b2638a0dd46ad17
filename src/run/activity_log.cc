/*
 * Keeps TALY.LOG. Open either appends to an existing log or creates a new one with a two-line
 * header, and it must run before any line is added. Lines collect in gathered_ and go to the file
 * in one piece once they reach the file's GatherSize(). Sync and Close first hand over whatever is
 * still gathered.
 */
#include "run/activity_log.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/file_query.h"
#include "run/version.h"
#include "util/date_time.h"
#include "util/text_case.h"

namespace taly {

std::string HeaderTitleLine(Env* env) {
  return std::string("TALY ") + kVersionText + " Log  Created " +
         FormatDate("dd nnn", TodayDate(env)) + " " +
         FormatCurrentTime(env, "hh:mm:ss");
}

std::string HeaderRuleLine(Env* env) {
  // "hh:mm:ss" gives 8 characters and "dd nnn" gives 6, since the month name is cut to its run, so
  // the rule is 8 + 6 + 31 = 45 wide.
  size_t width = FormatCurrentTime(env, "hh:mm:ss").size() +
                 FormatDate("dd nnn", TodayDate(env)).size() + 31;
  return PadLeftWith("=", '=', width);
}

Status WriteLogHeader(Env* env, Console* console, WritableFile* log) {
  Status s = log->Append(HeaderTitleLine(env) + "\r\n");
  if (s.ok()) s = log->Append(HeaderRuleLine(env) + "\r\n");
  console->WriteLine();
  return s;
}

Status ActivityLog::Open(Env* env, Console* console) {
  // The log is never written through a link: a link at its name is
  // replaced by a new log, and the file it points to is left alone.
  if (FileExists(env, kActivityLogName) &&
      !IsSymbolicLink(env, kActivityLogName)) {
    // If appending fails, the run goes on with file_ empty, and each later WriteLine then fails
    // with kDosFileNotOpen.
    if (!env->NewAppendableFile(kActivityLogName, &file_).ok()) {
      file_.reset();
      console->WriteLine("Error opening log file for appending.");
    } else {
      gather_size_ = file_->GatherSize();
    }
    return Status::OK();
  }
  if (!env->NewWritableFile(kActivityLogName, &file_).ok()) {
    file_.reset();
    console->WriteLine(std::string("Error creating log file") +
                       kActivityLogName);
    // Said on the console as designed; the exit status tells that the
    // record the sysop asked for could not be kept.
    return Status::EndRun(3, "");
  }
  gather_size_ = file_->GatherSize();
  return WriteLogHeader(env, console, file_.get());
}

Status ActivityLog::WriteLine(std::string_view line) {
  // The two extra bytes hold "\r\n". The copy is skipped for an empty line, whose data() may be
  // null.
  char* const at = LineRoom(line.size() + 2);
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  std::memcpy(at + line.size(), "\r\n", 2);
  Status s;
  // This writes to the file only once the gather reaches gather_size_, or when no file is open.
  EndLine(&s);
  return s;
}

Status ActivityLog::WriteEndedLine(std::string_view line_and_end) {
  gathered_.Append(line_and_end);
  Status s;
  EndLine(&s);
  return s;
}

Status ActivityLog::WriteGathered() {
  const std::string_view text = gathered_.text();
  // The gather is cleared before the open check, so lines gathered while no file is open are
  // dropped.
  gathered_.clear();
  if (file_ == nullptr) {
    return Status::Error(kDosFileNotOpen, std::string("cannot write to ") +
                                              kActivityLogName +
                                              ": the log is not open");
  }
  if (text.empty()) return Status::OK();
  return file_->Append(text);
}

Status ActivityLog::Sync() {
  if (file_ == nullptr) return Status::OK();
  Status s = WriteGathered();
  if (!s.ok()) return s;
  return file_->Sync();
}

Status ActivityLog::Close() {
  if (file_ == nullptr) return Status::OK();
  Status s = WriteGathered();
  // The file is closed even after a failed write, and that write error wins over the close status.
  Status closed = file_->Close();
  if (s.ok()) s = closed;
  // Once reset, later Sync and Close calls return OK and do nothing.
  file_.reset();
  return s;
}

}  // namespace taly
