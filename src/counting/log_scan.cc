#include "counting/log_scan.h"

#include <algorithm>
#include <memory>

#include "counting/count_state.h"
#include "counting/log_lines.h"
#include "counting/log_marker.h"
#include "filelist/line_reader.h"
#include "platform/file_query.h"
#include "run/activity_log.h"
#include "run/stop_request.h"

namespace taly {
namespace {

constexpr size_t kTailChunk = 64 * 1024;
constexpr char kEndOfFile = 26;

// The bytes of a file from `start` up to `end`, read as a file of their own.
class FileRegion : public SequentialFile {
 public:
  FileRegion(SequentialFile* file, int64_t start, int64_t end)
      : file_(file), position_(start), end_(end) {}

  Status Read(size_t n, std::string* result) override {
    // *result is not cleared first: ReadAt replaces it, and a buffer kept
    // at its size is not filled with zeros again for each piece.
    if (position_ >= end_) {
      result->clear();
      return Status::OK();
    }
    n = static_cast<size_t>(std::min<int64_t>(n, end_ - position_));
    Status s = file_->ReadAt(position_, n, result);
    if (!s.ok()) return s;
    if (result->empty()) {
      return Status::Error(kDosDiskReadError, "the log became shorter");
    }
    position_ += static_cast<int64_t>(result->size());
    return Status::OK();
  }
  Status ReadInto(size_t n, char* dst, size_t* got) override {
    *got = 0;
    if (position_ >= end_) return Status::OK();
    n = static_cast<size_t>(std::min<int64_t>(n, end_ - position_));
    Status s = file_->ReadAtInto(position_, n, dst, got);
    if (!s.ok()) return s;
    if (*got == 0) {
      return Status::Error(kDosDiskReadError, "the log became shorter");
    }
    position_ += static_cast<int64_t>(*got);
    return Status::OK();
  }
  Status Size(int64_t* size) override {
    *size = end_;
    return Status::OK();
  }
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    if (offset >= end_) {
      result->clear();
      return Status::OK();
    }
    n = static_cast<size_t>(std::min<int64_t>(n, end_ - offset));
    return file_->ReadAt(offset, n, result);
  }

 private:
  SequentialFile* file_;
  int64_t position_;
  int64_t end_;
};

// The end of the log's last complete line: the byte after its last line
// end, or the whole file when it ends in the DOS end-of-file mark (a Ctrl-Z
// that only Ctrl-Z, CR, LF or NUL bytes follow), which closes the line. A
// last line without either is one that the board is still writing; a
// Ctrl-Z that text follows is a byte of its line.
Status CompleteEnd(SequentialFile* file, int64_t size, int64_t* end) {
  bool trailing = true;  // only Ctrl-Z, CR, LF or NUL seen so far
  int64_t to = size;
  while (to > 0) {
    const int64_t from = std::max<int64_t>(0, to - kTailChunk);
    std::string chunk;
    Status s = ReadLogBytes(file, from, static_cast<size_t>(to - from), &chunk);
    if (!s.ok()) return s;
    for (size_t i = chunk.size(); i-- > 0;) {
      const char c = chunk[i];
      if (c == kEndOfFile && trailing) {
        *end = size;
        return Status::OK();
      }
      if (c == '\r' || c == '\n') {
        *end = from + static_cast<int64_t>(i) + 1;
        return Status::OK();
      }
      if (c != '\0' && c != kEndOfFile) trailing = false;
    }
    to = from;
  }
  *end = 0;
  return Status::OK();
}

// The hash of the bytes in front of `offset`; false when they cannot be
// read.
bool TailHashAt(SequentialFile* file, int64_t offset, uint64_t* hash) {
  const int64_t from = std::max<int64_t>(0, offset - kTailBytes);
  std::string tail;
  if (!ReadLogBytes(file, from, static_cast<size_t>(offset - from), &tail)
           .ok()) {
    return false;
  }
  *hash = TailHash(tail);
  return true;
}

// True when the log's last complete line (it ends at `end`) is a marker: a
// log that ends in a marker gets no other. Only the line's last bytes are
// looked at.
bool EndsInMarker(SequentialFile* file, int64_t end) {
  constexpr int64_t kLookBack = 4096;
  const int64_t from = std::max<int64_t>(0, end - kLookBack);
  std::string tail;
  if (!ReadLogBytes(file, from, static_cast<size_t>(end - from), &tail).ok()) {
    return false;
  }
  if (!tail.empty() && tail.back() == '\n') tail.pop_back();
  if (!tail.empty() && tail.back() == '\r') tail.pop_back();
  const size_t line_end = tail.find_last_of("\r\n");
  if (line_end != std::string::npos) tail.erase(0, line_end + 1);
  return !tail.empty() && IsMarkerLine(tail);
}

// True when the first `end` bytes of the log hold the text of a marker
// line somewhere, or cannot all be read (*failed is then true). A marker
// is looked for line by line only in a log that may hold one: the plain
// search of the bytes costs a small part of splitting them into lines.
bool MayHoldMarker(SequentialFile* file, int64_t end, bool* failed) {
  constexpr std::string_view kText = kMarkerLineText;
  constexpr size_t kPiece = 256 * 1024;
  *failed = false;
  FileRegion region(file, 0, end);
  std::string piece;
  // The last bytes of the piece before, where a marker's text may begin
  // and run on into the next piece.
  std::string seam;
  for (int64_t read = 0; read < end;) {
    if (!region.Read(kPiece, &piece).ok() || piece.empty()) {
      *failed = true;
      return true;
    }
    read += static_cast<int64_t>(piece.size());
    const std::string_view bytes(piece);
    if (!seam.empty()) {
      seam.append(bytes.substr(0, kText.size() - 1));
      if (seam.find(kText) != std::string::npos) return true;
    }
    if (bytes.find(kText) != std::string_view::npos) return true;
    if (bytes.size() >= kText.size() - 1) {
      seam.assign(bytes.substr(bytes.size() - (kText.size() - 1)));
    } else {
      // A short piece: the seam goes on with it (appended above).
      if (seam.empty()) seam.assign(bytes);
      if (seam.size() > kText.size() - 1) {
        seam.erase(0, seam.size() - (kText.size() - 1));
      }
    }
  }
  return false;
}

// Appends the marker when the log is as the scan found it: a log the board
// wrote to meanwhile may hold a line half written, and the marker would land
// inside it. The next scan appends the marker then.
void AppendMarker(RunContext& ctx, const LogScan& scan, int64_t size) {
  switch (AppendLinesToLog(ctx.env, scan.path, scan.marker_lines(), size)) {
    case LogAppendResult::kCannotOpen:
      ctx.console.WriteLine(scan.messages.cant_open_for_appending);
      break;
    case LogAppendResult::kCannotWrite:
      ctx.console.WriteLine(scan.messages.cant_append);
      break;
    case LogAppendResult::kAppended:
    case LogAppendResult::kNotAtLineEnd:
      break;
  }
}

}  // namespace

Status ScanLog(RunContext& ctx, CountingMode mode, const LogScan& scan) {
  const LogScanMessages& messages = scan.messages;
  if (!FileExists(ctx.env, scan.path)) {
    ctx.console.WriteLine(messages.cant_find);
    ctx.left_undone = true;
    return Status::OK();
  }
  ctx.console.WriteLine(messages.using_log);
  if (ctx.options.KeepActivityLog) {
    ctx.console.WriteLine(std::string(" Using ") + kActivityLogName);
  }

  std::unique_ptr<SequentialFile> file;
  if (!ctx.env->NewSequentialFile(scan.path, &file).ok()) {
    ctx.console.WriteLine(messages.cant_open);
    ctx.left_undone = true;
    return Status::OK();
  }
  // Only complete lines are read: a line the board has begun but not ended
  // is read by a later scan, once it is whole.
  int64_t size = 0;
  int64_t end = 0;
  FileInfo info;
  if (!file->Size(&size).ok() || !CompleteEnd(file.get(), size, &end).ok() ||
      !ctx.env->GetFileInfo(scan.path, &info).ok()) {
    ctx.console.WriteLine(messages.error_reading);
    ctx.left_undone = true;
    return Status::OK();
  }

  CountState state;
  Status s = LoadCountState(ctx.env, &state);
  if (!s.ok()) return s;
  // Where the earlier scans left this log: the recorded position when it is
  // still the same file, else after the last marker.
  LogPosition start{scan.path, info.device, info.inode, 0, 0, TailHash("")};
  uint64_t skip = 0;
  const LogPosition* known = state.Find(scan.path);
  uint64_t hash = 0;
  if (known != nullptr && known->device == info.device &&
      known->inode == info.inode && known->offset <= end &&
      TailHashAt(file.get(), known->offset, &hash) &&
      hash == known->tail_hash) {
    start = *known;
    start.lines = 0;
    skip = known->lines;
    // A line end split between CR and LF: the LF belongs to the line
    // before.
    std::string pair;
    if (start.offset > 0 &&
        ReadLogBytes(file.get(), start.offset - 1, 2, &pair).ok() &&
        pair == "\r\n") {
      ++start.offset;
      start.tail_hash = 0;
      if (!TailHashAt(file.get(), start.offset, &start.tail_hash)) {
        ctx.console.WriteLine(messages.error_reading);
        ctx.left_undone = true;
        return Status::OK();
      }
    }
  } else if (bool failed = false;
             !MayHoldMarker(file.get(), end, &failed) || failed) {
    // No marker's text anywhere: no line is one, and the log is scanned
    // from its start, read line by line once.
    if (failed) {
      // A marker that could not be read could hide where the last scan
      // ended; counting from an earlier one would count twice.
      ctx.console.WriteLine(messages.error_reading);
      ctx.left_undone = true;
      return Status::OK();
    }
  } else {
    FileRegion lines(file.get(), 0, end);
    LineReader reader(&lines);
    // The lines are looked at where they were read: the whole log before
    // its last marker is read once here.
    std::string storage;
    std::string_view line;
    uint64_t line_number = 0;
    while (reader.ReadLine(&line, &storage)) {
      ++line_number;
      if (IsMarkerLine(line)) skip = line_number;
    }
    if (!reader.status().ok()) {
      // A marker that could not be read could hide where the last scan
      // ended; counting from an earlier one would count twice.
      ctx.console.WriteLine(messages.error_reading);
      ctx.left_undone = true;
      return Status::OK();
    }
  }
  start.offset = std::min(start.offset, end);

  std::unique_ptr<SequentialFile> second;
  if (!ctx.env->NewSequentialFile(scan.path, &second).ok()) {
    ctx.console.WriteLine(messages.cant_open);
    ctx.left_undone = true;
    return Status::OK();
  }
  if (!scan.examine_lines) return Status::OK();
  if (!scan.opening_note.empty()) ctx.console.WriteLine(scan.opening_note);

  FileRegion region(second.get(), start.offset, end);
  LineReader reader(&region, kLogLines);
  DownloadBatch batch(ctx, scan.path, mode);
  batch.ExpectLogBytes(
      static_cast<uint64_t>(std::max<int64_t>(end - start.offset, 0)));
  batch.RecordIn(&state, start);
  LogLines lines(&reader, &batch, skip);
  s = scan.examine_lines(lines, &batch);
  if (!s.ok()) return s;
  if (lines.stopped()) {
    // A clean stop: the lines examined so far are counted and recorded.
    s = batch.Flush();
    return s.ok() ? StoppedOnRequest() : s;
  }
  if (!reader.status().ok()) {
    // The lines read are counted; the next scan goes on after them.
    s = batch.Flush();
    if (!s.ok()) return s;
    ctx.console.WriteLine(messages.error_reading);
    ctx.left_undone = true;
    return Status::OK();
  }
  // The downloads found are counted and shown, and the log is counted to
  // the end of its last complete line, before anything else is said or
  // appended.
  LogPosition counted{scan.path, info.device, info.inode, end, 0, 0};
  if (!TailHashAt(second.get(), end, &counted.tail_hash)) {
    s = batch.Flush();
    if (!s.ok()) return s;
    ctx.console.WriteLine(messages.error_reading);
    ctx.left_undone = true;
    return Status::OK();
  }
  s = batch.Finish(counted);
  const bool ends_in_marker = end == 0 || EndsInMarker(second.get(), end);
  if (!s.ok()) return s;
  file.reset();
  second.reset();

  // The marker keeps the log readable by its markers alone. A marker ends
  // with an empty line, which counts as a line after it, so every scan
  // after the first appends a marker; a log that ends in a marker line
  // gets none.
  if (!ends_in_marker) AppendMarker(ctx, scan, size);
  return Status::OK();
}

}  // namespace taly
