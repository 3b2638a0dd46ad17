// Fuzzes the line reader and the log line recognition with arbitrary log
// text: the text is read line by line through reads of varying sizes (and a
// failing read), and every line goes through every recogniser.
//
// Input: bytes 0 to 2 are the sizes of the reads the file delivers (byte + 1,
// 255 for a whole 64 KiB read); byte 3 below 64 makes that read fail; byte 4
// is the line limit (0 for none); the rest is the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting/log_lines.h"
#include "filelist/line_reader.h"
#include "fuzz_check.h"
#include "platform/env.h"
#include "util/date_time.h"
#include "util/dos_path.h"
#include "util/text_case.h"
#include "util/words.h"

namespace taly {
namespace {

constexpr size_t kHeaderSize = 5;
constexpr size_t kNoFailure = SIZE_MAX;

// A file in memory, delivered in reads of the given sizes in turn; the read
// numbered fail_at (from 0) fails.
class MemoryFile : public SequentialFile {
 public:
  MemoryFile(std::string_view data, std::vector<size_t> read_sizes,
             size_t fail_at)
      : data_(data), read_sizes_(std::move(read_sizes)), fail_at_(fail_at) {}

  Status Read(size_t n, std::string* result) override {
    FUZZ_CHECK(n > 0, data_);
    if (reads_ == fail_at_) {
      ++reads_;
      result->clear();
      return Status::Error(kDosDiskReadError, "read failed");
    }
    const size_t piece = read_sizes_[reads_++ % read_sizes_.size()];
    const size_t take = std::min({n, piece, data_.size() - offset_});
    result->assign(data_.substr(offset_, take));
    offset_ += take;
    return Status::OK();
  }
  Status Size(int64_t* size) override {
    *size = static_cast<int64_t>(data_.size());
    return Status::OK();
  }
  size_t reads() const { return reads_; }

 private:
  std::string_view data_;
  std::vector<size_t> read_sizes_;
  size_t fail_at_;
  size_t offset_ = 0;
  size_t reads_ = 0;
};

// The line rules told directly: a line ends at CR (with a LF right after
// it) or at a lone LF; a Ctrl-Z that nothing but Ctrl-Z, CR, LF or NUL bytes
// follow ends the file, the text before it on its line being the last line;
// any other Ctrl-Z is a byte of its line; a last line without a line end is
// a line.
std::vector<std::string> ReferenceLines(std::string_view text) {
  size_t end = text.size();
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == 26) {
      end = i;
    } else if (c != '\r' && c != '\n' && c != '\0') {
      break;
    }
  }
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < end && text[i + 1] == '\n') ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

bool Contains(std::string_view line, std::string_view what) {
  return line.find(what) != std::string_view::npos;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

void CheckSentPath(std::string_view line, const std::string& path) {
  const std::string directory = SentFileDirectory(path);
  FUZZ_CHECK(!directory.empty() &&
                 (directory.back() == '\\' || directory.back() == '/'),
             line);
  const std::string name = SentFileName(path);
  FUZZ_CHECK(name.size() <= 64 && Contains(path, name), line);
  FUZZ_CHECK(IsQwkFile(name) == (UpperText(PathExtension(name)) == "QWK"),
             line);
  // The directory and the name come from the path: the directory (without
  // a backslash that was added) is a prefix of it.
  std::string_view stem = directory;
  if (path.substr(0, stem.size()) != stem) stem.remove_suffix(1);
  FUZZ_CHECK(path.substr(0, stem.size()) == stem, line);
}

// Every recogniser on one line; the request states run on from line to line
// as the scans carry them.
void CheckLogLine(std::string_view line, bool* dbridge_request_open) {
  FUZZ_CHECK(IsMarkerLine(line) == Contains(line, "TALY Begin"), line);
  FUZZ_CHECK(IsErrorLine(line) == Contains(line, "Err"), line);
  FUZZ_CHECK(IsBinkleyRequestLine(line) == Contains(line, "File Request"),
             line);

  SentFile sent;
  const bool bbs = ParseBbsDownloadLine(line, &sent);
  FUZZ_CHECK(bbs == (line.find('=') == 0 && line.find("DL-") == 23), line);
  if (bbs) {
    FUZZ_CHECK(sent.log_time == line.substr(2, 15), line);
    FUZZ_CHECK(sent.path == (line.size() > 28 ? line.substr(28) : ""), line);
    CheckSentPath(line, sent.path);
  }

  SentFile fd;
  const bool fd_sent = ParseFdSentLine(line, &fd);
  FUZZ_CHECK(fd_sent == (line.find('*') == 0 && line.find("Sent") == 12), line);
  if (fd_sent) {
    FUZZ_CHECK(fd.log_time == line.substr(2, 8), line);
    FUZZ_CHECK(fd.path.find(';') == std::string::npos, line);
    const std::string_view after = line.size() > 16 ? line.substr(16) : "";
    FUZZ_CHECK(after.substr(0, fd.path.size()) == fd.path, line);
    FUZZ_CHECK(fd.path.size() == after.size() || after[fd.path.size()] == ';',
               line);
    CheckSentPath(line, fd.path);
  }

  SentFile binkley;
  const bool binkley_sent = ParseBinkleySentLine(line, &binkley);
  FUZZ_CHECK(binkley_sent == (line.find('+') == 0 && line.find("Sent") == 23),
             line);
  if (binkley_sent) {
    FUZZ_CHECK(binkley.log_time == line.substr(9, 8), line);
    FUZZ_CHECK(binkley.path == (line.size() > 33 ? line.substr(33) : ""), line);
    CheckSentPath(line, binkley.path);
  }

  std::string caller = "unchanged";
  const bool calling = ParseCallerLine(line, &caller);
  FUZZ_CHECK(calling == (!line.empty() && line[0] == '+' &&
                         WordAt(8, line, kWordDelimiters) == "calling"),
             line);
  if (calling) {
    FUZZ_CHECK(caller == " " + WordAt(6, line, kWordDelimiters) + " " +
                             WordAt(7, line, kWordDelimiters),
               line);
  } else {
    FUZZ_CHECK(caller == "unchanged", line);
  }

  const std::string note = DbridgeNoteLine(line);
  FUZZ_CHECK(note.rfind("Freq: ", 0) == 0, line);
  FUZZ_CHECK(EndsWith(note, "   **DB log, no count!**"), line);

  const bool was_open = *dbridge_request_open;
  const DbridgeLineResult dbridge = ScanDbridgeLine(line, was_open);
  FUZZ_CHECK(dbridge.line.size() <= line.size(), line);
  if (!Contains(line, "FREQ") && !Contains(line, "File(s) requested:") &&
      !Contains(line, "Z32-S:")) {
    FUZZ_CHECK(dbridge.line == line && dbridge.request_open == was_open &&
                   !dbridge.noted,
               line);
  }
  if (dbridge.noted) {
    FUZZ_CHECK(!dbridge.request_open, line);
    FUZZ_CHECK(Contains(line, "Z32-S:") && Contains(line, ","), line);
    FUZZ_CHECK(dbridge.line.find(',') == std::string::npos, line);
    FUZZ_CHECK(dbridge.note == DbridgeNoteLine(dbridge.line), line);
  } else {
    FUZZ_CHECK(dbridge.note.empty(), line);
  }
  // "FREQ denied" closes the request; the test looks at the line after the
  // "File(s) requested:" cut, and a "Z32-S:" line may change it afterwards.
  if (Contains(dbridge.line, "FREQ denied") && !Contains(line, "Z32-S:")) {
    FUZZ_CHECK(!dbridge.request_open, line);
  }
  *dbridge_request_open = dbridge.request_open;
}

// The marker lines a scan appends are read back as markers, and as nothing
// that is counted.
void CheckMarkers(uint8_t seed) {
  const std::string date = FormatDate("dd nnn", seed * 3449);
  const std::string time =
      FormatTimeOfDay("hh:mm:ss", seed % 24, seed % 60, (seed * 7) % 60);
  for (const std::string& marker :
       {BbsMarkerLine(date, time), MailerMarkerLine(time)}) {
    FUZZ_CHECK(IsMarkerLine(marker), marker);
    SentFile sent;
    FUZZ_CHECK(!ParseBbsDownloadLine(marker, &sent), marker);
    FUZZ_CHECK(!ParseFdSentLine(marker, &sent), marker);
    FUZZ_CHECK(!ParseBinkleySentLine(marker, &sent), marker);
    FUZZ_CHECK(!IsErrorLine(marker), marker);
    std::string caller;
    FUZZ_CHECK(!ParseCallerLine(marker, &caller), marker);
    FUZZ_CHECK(marker.find_first_of("\r\n\x1a") == std::string::npos, marker);
  }
}

}  // namespace
}  // namespace taly

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace taly;
  if (size < kHeaderSize) return 0;
  std::vector<size_t> read_sizes;
  for (size_t i = 0; i < 3; ++i) {
    read_sizes.push_back(data[i] == 255 ? 64 * 1024 : size_t{data[i]} + 1);
  }
  const size_t fail_at = data[3] < 64 ? data[3] : kNoFailure;
  const size_t max_length = data[4];
  const std::string_view text(reinterpret_cast<const char*>(data) + kHeaderSize,
                              size - kHeaderSize);
  const std::vector<std::string> expected = ReferenceLines(text);

  // Without a limit and without failures: exactly the reference lines,
  // whatever the read sizes.
  {
    MemoryFile file(text, read_sizes, kNoFailure);
    LineReader reader(&file);
    std::string line;
    size_t count = 0;
    size_t bytes = 0;
    while (reader.ReadLine(&line)) {
      FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, text);
      FUZZ_CHECK(count < expected.size() && line == expected[count], text);
      bytes += line.size();
      ++count;
    }
    FUZZ_CHECK(reader.status().ok() && count == expected.size(), text);
    FUZZ_CHECK(bytes <= text.size(), text);
    FUZZ_CHECK(!reader.ReadLine(&line) && line.empty(), text);
  }

  // With a limit and a failing read: each line is the start of its reference
  // line; after a failure no further line and a failed status.
  {
    MemoryFile file(text, read_sizes, fail_at);
    LineReader reader(&file, LineReading{max_length, false});
    std::string line;
    size_t count = 0;
    while (reader.ReadLine(&line)) {
      FUZZ_CHECK(count < expected.size(), text);
      const std::string& want = expected[count];
      FUZZ_CHECK(line == (max_length == 0 ? want : want.substr(0, max_length)),
                 text);
      ++count;
    }
    const bool failed = file.reads() > fail_at;
    FUZZ_CHECK(reader.status().ok() == !failed, text);
    if (!failed) FUZZ_CHECK(count == expected.size(), text);
    FUZZ_CHECK(!reader.ReadLine(&line), text);
  }

  bool dbridge_request_open = false;
  for (const std::string& line : expected) {
    CheckLogLine(line, &dbridge_request_open);
    // Logs are read as at most 255 characters a line.
    if (line.size() > 255) {
      CheckLogLine(std::string_view(line).substr(0, 255),
                   &dbridge_request_open);
    }
  }
  CheckMarkers(data[4]);
  return 0;
}
