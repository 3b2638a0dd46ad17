#include "counting/log_marker.h"

#include <algorithm>
#include <memory>

#include "counting/log_lines.h"
#include "filelist/line_reader.h"

namespace taly {
namespace {

constexpr char kEndOfFile = 26;
constexpr size_t kEndOfFileWindow = 128;

// True when the log, as appending will leave it (cut at the first Ctrl-Z in
// its last 128 bytes), is empty or ends with a line end. When it cannot be
// told, it is taken to end with one, as the board writes whole lines.
bool EndsWithLineEnd(Env* env, const std::string& path) {
  std::unique_ptr<SequentialFile> file;
  int64_t size = 0;
  if (!env->NewSequentialFile(path, &file).ok() || !file->Size(&size).ok()) {
    return true;
  }
  // One byte more than the window: the byte in front of a Ctrl-Z that opens
  // the window.
  int64_t start = std::max<int64_t>(0, size - kEndOfFileWindow - 1);
  std::string tail;
  if (!file->ReadAt(start, static_cast<size_t>(size - start), &tail).ok()) {
    return true;
  }
  size_t window = tail.size() > kEndOfFileWindow ? 1 : 0;
  size_t end = tail.find(kEndOfFile, window);
  if (end == std::string::npos) end = tail.size();
  if (end == 0) return true;  // nothing is left in front of the cut
  char last = tail[end - 1];
  return last == '\r' || last == '\n';
}

}  // namespace

LogReadResult FindLastMarker(Env* env, const std::string& path,
                             uint64_t* last_marker) {
  *last_marker = 0;
  std::unique_ptr<SequentialFile> file;
  if (!env->NewSequentialFile(path, &file).ok()) {
    return LogReadResult::kCannotOpen;
  }
  LineReader reader(file.get());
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
