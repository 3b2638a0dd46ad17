#include "counting/log_marker.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "counting/log_lines.h"
#include "filelist/line_reader.h"
#include "platform/file_query.h"

namespace taly {
namespace {

// How the log ends, as appending will leave it (its end-of-file mark cut
// off). When it cannot be told, it is taken to end with a line end, as the
// board writes whole lines.
enum class LogEnd {
  kLineEnd,   // empty, or ends with a line end
  kEndMark,   // the last line was closed by the DOS end-of-file mark
  kOpenLine,  // the last line has no line end yet: the board is writing it
};

// The log is read backwards in pieces of this size for its last line end.
constexpr size_t kBackChunk = 4096;

// The style of the last line end in front of `end`: kLf when it is a lone
// LF; kCrLf when it is a CR (with or without an LF after it), when there is
// none, and when it cannot be read.
LineEnd LastLineEnd(SequentialFile* file, int64_t end) {
  std::string chunk;
  for (int64_t to = end; to > 0;) {
    const int64_t from = std::max<int64_t>(0, to - kBackChunk);
    if (!ReadLogBytes(file, from, static_cast<size_t>(to - from), &chunk)
             .ok()) {
      return LineEnd::kCrLf;
    }
    const size_t at = chunk.find_last_of("\r\n");
    if (at == std::string::npos) {
      to = from;
      continue;
    }
    if (chunk[at] == '\r') return LineEnd::kCrLf;
    // An LF: a CR right in front of it (perhaps in the piece before) makes
    // it part of a CR LF.
    if (at > 0) return chunk[at - 1] == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
    if (from == 0) return LineEnd::kLf;
    std::string before;
    if (!ReadLogBytes(file, from - 1, 1, &before).ok()) return LineEnd::kCrLf;
    return before[0] == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
  }
  return LineEnd::kCrLf;
}

// How the log ends (see LogEnd), and in *line_end the style of its last
// line end in front of the end-of-file mark that appending cuts off.
LogEnd EndOfLog(Env* env, const std::string& path, int64_t expected_size,
                LineEnd* line_end) {
  *line_end = LineEnd::kCrLf;
  std::unique_ptr<SequentialFile> file;
  int64_t size = 0;
  if (!env->NewSequentialFile(path, &file).ok() || !file->Size(&size).ok()) {
    return LogEnd::kLineEnd;
  }
  if (expected_size >= 0 && size != expected_size) return LogEnd::kOpenLine;
  int64_t end = size;
  if (!FindEndOfFileCut(
           size,
           [&file](int64_t offset, size_t n, std::string* result) {
             return file->ReadAt(offset, n, result);
           },
           &end)
           .ok()) {
    return LogEnd::kLineEnd;
  }
  if (end == 0) return LogEnd::kLineEnd;  // nothing is left in front
  std::string last;
  if (!file->ReadAt(end - 1, 1, &last).ok() || last.size() != 1) {
    return LogEnd::kLineEnd;
  }
  if (last[0] != '\r' && last[0] != '\n' && end == size) {
    return LogEnd::kOpenLine;
  }
  *line_end = LastLineEnd(file.get(), end);
  if (last[0] == '\r' || last[0] == '\n') return LogEnd::kLineEnd;
  return LogEnd::kEndMark;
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
                                 const std::vector<std::string>& lines,
                                 int64_t expected_size) {
  LineEnd line_end = LineEnd::kCrLf;
  const LogEnd log_end = EndOfLog(env, path, expected_size, &line_end);
  if (log_end == LogEnd::kOpenLine) return LogAppendResult::kNotAtLineEnd;
  std::unique_ptr<WritableFile> file;
  if (!env->NewAppendableFile(path, &file).ok()) {
    return LogAppendResult::kCannotOpen;
  }
  // The lines end as the log's last line does. A line that the end-of-file
  // mark closed gets its line end.
  const std::string_view end_bytes = LineEndBytes(line_end);
  std::string text(log_end == LogEnd::kEndMark ? end_bytes : "");
  for (const std::string& line : lines) {
    text += line;
    text += end_bytes;
  }
  Status s = file->Append(text);
  if (s.ok()) s = file->Sync();
  Status closed = file->Close();
  return s.ok() && closed.ok() ? LogAppendResult::kAppended
                               : LogAppendResult::kCannotWrite;
}

}  // namespace taly
