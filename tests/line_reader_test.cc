#include "filelist/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace taly {
namespace {

// Serves a text in pieces of at most `piece` bytes per read, so that line
// ends fall across read boundaries; can fail the n-th read.
class PieceFile : public SequentialFile {
 public:
  PieceFile(std::string data, size_t piece, int fail_read = 0)
      : data_(std::move(data)), piece_(piece), fail_read_(fail_read) {}
  Status Read(size_t n, std::string* result) override {
    if (++reads_ == fail_read_) {
      result->clear();
      return Status::Error(kDosDiskReadError, "read failed");
    }
    size_t take = std::min({n, piece_, data_.size() - pos_});
    *result = data_.substr(pos_, take);
    pos_ += take;
    return Status::OK();
  }
  Status Size(int64_t* size) override {
    *size = static_cast<int64_t>(data_.size());
    return Status::OK();
  }
  int reads() const { return reads_; }

 private:
  std::string data_;
  size_t piece_;
  int fail_read_;
  size_t pos_ = 0;
  int reads_ = 0;
};

std::vector<std::string> ReadAll(SequentialFile* file, size_t max_length = 0,
                                 Status* status = nullptr) {
  LineReader reader(file, max_length);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  if (status != nullptr) *status = reader.status();
  return lines;
}

using Lines = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string data;
  Lines lines;
};

TEST(LineReaderTest, LineEndsAndEndOfFile) {
  const std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"lone CR", "A\rB\r", {"A", "B"}},
      {"lone LF", "A\nB\n", {"A", "B"}},
      {"mixed ends", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
      {"LF CR is two ends", "A\n\rB", {"A", "", "B"}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"empty lines", "\r\n\r\n\n", {"", "", ""}},
      {"last line without end", "A\r\nlast", {"A", "last"}},
      {"only text", "x", {"x"}},
      {"Ctrl-Z mid-line",
       "A\r\nBC\x1a"
       "DE\r\nF\r\n",
       {"A", "BC"}},
      {"Ctrl-Z at line start",
       "A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"Ctrl-Z alone", "\x1a", {}},
      {"Ctrl-Z after CR", "A\r\x1a\n", {"A"}},
      {"code page 437 bytes",
       "\x80\xff\x01\t\x08x\r\n",
       {"\x80\xff\x01\t\x08x"}},
      {"NUL in a line", std::string("A\0B\r\n", 5), {std::string("A\0B", 3)}},
  };
  for (const LineCase& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{65536}}) {
      PieceFile file(c.data, piece);
      Status status;
      EXPECT_EQ(ReadAll(&file, 0, &status), c.lines)
          << c.name << ", pieces of " << piece;
      EXPECT_TRUE(status.ok()) << c.name;
    }
  }
}

TEST(LineReaderTest, CrLfSplitAcrossRealChunkBoundary) {
  // A CR as the last byte of the first 64 KiB read and its LF as the first
  // byte of the next: one line end, not two.
  TempDir dir;
  TestEnv env(dir.path());
  std::string first(65535, 'a');
  std::string data = first + "\r\nsecond\r\n";
  env.WriteHostFile("list.txt", data);
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(env.NewSequentialFile("list.txt", &file).ok());
  EXPECT_EQ(ReadAll(file.get()), (Lines{first, "second"}));
}

TEST(LineReaderTest, LongLinesAreNotCut) {
  std::string line300(300, 'x');
  std::string line1m(1 << 20, 'y');
  line1m[123456] = '\t';
  PieceFile file("A\r\n" + line300 + "\r\n" + line1m + "\nZ", 65536);
  EXPECT_EQ(ReadAll(&file), (Lines{"A", line300, line1m, "Z"}));
}

TEST(LineReaderTest, MaxLengthKeepsTheFirstBytesAndSkipsTheRest) {
  std::string line300 = std::string(255, 'x') + std::string(45, 'z');
  for (size_t piece : {size_t{7}, size_t{65536}}) {
    PieceFile file("A\r\n" + line300 + "\r\nB\r\n", piece);
    EXPECT_EQ(ReadAll(&file, 255), (Lines{"A", std::string(255, 'x'), "B"}));
  }
  // A cut line that a Ctrl-Z ends is still the last line.
  PieceFile cut("abcdef\x1a", 3);
  EXPECT_EQ(ReadAll(&cut, 4), (Lines{"abcd"}));
}

TEST(LineReaderTest, NothingIsReadAfterCtrlZ) {
  PieceFile file("A\r\n\x1a" + std::string(200000, 'x'), 65536);
  EXPECT_EQ(ReadAll(&file), (Lines{"A"}));
  EXPECT_EQ(file.reads(), 1);
}

TEST(LineReaderTest, FailedReadEndsWithStatus) {
  // The second read fails: the line being read is not given as a line.
  PieceFile file("A\r\nBC\r\nD\r\n", 4, /*fail_read=*/2);
  Status status;
  EXPECT_EQ(ReadAll(&file, 0, &status), (Lines{"A"}));
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.dos_error(), kDosDiskReadError);
}

TEST(LineReaderTest, ReadingAfterTheEndStaysAtTheEnd) {
  PieceFile file("A", 10);
  LineReader reader(&file);
  std::string line;
  EXPECT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "A");
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace taly
