#include "counting/log_marker.h"

#include <memory>

#include "counting/log_lines.h"
#include "filelist/line_reader.h"
#include "platform/file_query.h"

namespace taly {
namespace {

// True when the log, as appending will leave it (its end-of-file mark cut
// off), is empty or ends with a line end. When it cannot be told, it is
// taken to end with one, as the board writes whole lines.
bool EndsWithLineEnd(Env* env, const std::string& path) {
  std::unique_ptr<SequentialFile> file;
  int64_t size = 0;
  if (!env->NewSequentialFile(path, &file).ok() || !file->Size(&size).ok()) {
    return true;
  }
  int64_t end = size;
  if (!FindEndOfFileCut(
           size,
           [&file](int64_t offset, size_t n, std::string* result) {
             return file->ReadAt(offset, n, result);
           },
           &end)
           .ok()) {
    return true;
  }
  if (end == 0) return true;  // nothing is left in front of the cut
  std::string last;
  if (!file->ReadAt(end - 1, 1, &last).ok() || last.size() != 1) return true;
  return last[0] == '\r' || last[0] == '\n';
}

}  // namespace

LogReadResult FindLastMarker(Env* env, const std::string& path,
                             uint64_t* last_marker) {
  *last_marker = 0;
  std::unique_ptr<SequentialFile> file;
  if (!env->NewSequentialFile(path, &file).ok()) {
    return LogReadResult::kCannotOpen;
  }
  LineReader reader(file.get(), kLogLines);
  std::string line;
  uint64_t line_number = 0;
  while (reader.ReadLine(&line)) {
    ++line_number;
    if (IsMarkerLine(line)) *last_marker = line_number;
  }
  return reader.status().ok() ? LogReadResult::kRead
                              : LogReadResult::kCannotRead;
}

LogAppendResult AppendLinesToLog(Env* env, const std::string& path,
                                 const std::vector<std::string>& lines) {
  bool line_end_first = !EndsWithLineEnd(env, path);
  std::unique_ptr<WritableFile> file;
  if (!env->NewAppendableFile(path, &file).ok()) {
    return LogAppendResult::kCannotOpen;
  }
  std::string text = line_end_first ? "\r\n" : "";
  for (const std::string& line : lines) text += line + "\r\n";
  Status s = file->Append(text);
  if (s.ok()) s = file->Sync();
  Status closed = file->Close();
  return s.ok() && closed.ok() ? LogAppendResult::kAppended
                               : LogAppendResult::kCannotWrite;
}

}  // namespace taly
