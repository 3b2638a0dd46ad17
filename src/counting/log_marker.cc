#include "counting/log_marker.h"

#include <algorithm>
#include <memory>

#include "counting/log_lines.h"
#include "filelist/line_reader.h"

namespace taly {
namespace {

constexpr char kEndOfFile = 26;
constexpr size_t kEndOfFileWindow = 128;

// How the log ends, as appending will leave it (cut at the first Ctrl-Z in
// its last 128 bytes). When it cannot be told, it is taken to end with a
// line end, as the board writes whole lines.
enum class LogEnd {
  kLineEnd,   // empty, or ends with a line end
  kEndMark,   // the last line was closed by the DOS end-of-file mark
  kOpenLine,  // the last line has no line end yet: the board is writing it
};

LogEnd EndOfLog(Env* env, const std::string& path, int64_t expected_size) {
  std::unique_ptr<SequentialFile> file;
  int64_t size = 0;
  if (!env->NewSequentialFile(path, &file).ok() || !file->Size(&size).ok()) {
    return LogEnd::kLineEnd;
  }
  if (expected_size >= 0 && size != expected_size) return LogEnd::kOpenLine;
  // One byte more than the window: the byte in front of a Ctrl-Z that opens
  // the window.
  int64_t start = std::max<int64_t>(0, size - kEndOfFileWindow - 1);
  std::string tail;
  if (!ReadLogBytes(file.get(), start, static_cast<size_t>(size - start), &tail)
           .ok()) {
    return LogEnd::kLineEnd;
  }
  size_t window = tail.size() > kEndOfFileWindow ? 1 : 0;
  size_t end = tail.find(kEndOfFile, window);
  const bool cut = end != std::string::npos;
  if (!cut) end = tail.size();
  if (end == 0) return LogEnd::kLineEnd;  // nothing is left in front
  char last = tail[end - 1];
  if (last == '\r' || last == '\n') return LogEnd::kLineEnd;
  return cut ? LogEnd::kEndMark : LogEnd::kOpenLine;
}

}  // namespace

Status ReadLogBytes(SequentialFile* file, int64_t offset, size_t n,
                    std::string* bytes) {
  bytes->clear();
  std::string piece;
  while (bytes->size() < n) {
    Status s = file->ReadAt(offset + static_cast<int64_t>(bytes->size()),
                            n - bytes->size(), &piece);
    if (!s.ok()) return s;
    if (piece.empty()) {
      return Status::Error(kDosDiskReadError, "the log became shorter");
    }
    bytes->append(piece);
  }
  return Status::OK();
}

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
                                 const std::vector<std::string>& lines,
                                 int64_t expected_size) {
  const LogEnd log_end = EndOfLog(env, path, expected_size);
  if (log_end == LogEnd::kOpenLine) return LogAppendResult::kNotAtLineEnd;
  std::unique_ptr<WritableFile> file;
  if (!env->NewAppendableFile(path, &file).ok()) {
    return LogAppendResult::kCannotOpen;
  }
  // A line that the end-of-file mark closed gets its line end.
  std::string text = log_end == LogEnd::kEndMark ? "\r\n" : "";
  for (const std::string& line : lines) text += line + "\r\n";
  Status s = file->Append(text);
  if (s.ok()) s = file->Sync();
  Status closed = file->Close();
  return s.ok() && closed.ok() ? LogAppendResult::kAppended
                               : LogAppendResult::kCannotWrite;
}

}  // namespace taly
