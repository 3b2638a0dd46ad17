#include "run/activity_log.h"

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
    if (!env->NewAppendableFile(kActivityLogName, &file_).ok()) {
      file_.reset();
      console->WriteLine("Error opening log file for appending.");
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
  return WriteLogHeader(env, console, file_.get());
}

Status ActivityLog::WriteLine(std::string_view line) {
  text_.assign(line);
  text_ += "\r\n";
  return WriteEndedLine(text_);
}

Status ActivityLog::WriteEndedLine(std::string_view line_and_end) {
  if (file_ == nullptr) {
    return Status::Error(kDosFileNotOpen, std::string("cannot write to ") +
                                              kActivityLogName +
                                              ": the log is not open");
  }
  return file_->Append(line_and_end);
}

Status ActivityLog::Sync() {
  if (file_ == nullptr) return Status::OK();
  return file_->Sync();
}

Status ActivityLog::Close() {
  if (file_ == nullptr) return Status::OK();
  Status s = file_->Close();
  file_.reset();
  return s;
}

}  // namespace taly
