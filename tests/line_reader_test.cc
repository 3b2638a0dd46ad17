#include "filelist/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_env.h"

namespace taly {
namespace {

// Serves a text in pieces of at most `piece` bytes per read, so that line
// ends fall across read boundaries; can fail the n-th read. Reads at an
// offset only when asked to.
class PieceFile : public SequentialFile {
 public:
  PieceFile(std::string data, size_t piece, int fail_read = 0,
            bool read_at = false)
      : data_(std::move(data)),
        piece_(piece),
        fail_read_(fail_read),
        read_at_(read_at) {}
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
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    if (!read_at_) return SequentialFile::ReadAt(offset, n, result);
    const size_t at = std::min(static_cast<size_t>(offset), data_.size());
    *result = data_.substr(at, std::min({n, piece_, data_.size() - at}));
    return Status::OK();
  }
  int reads() const { return reads_; }

 private:
  std::string data_;
  size_t piece_;
  int fail_read_;
  bool read_at_;
  size_t pos_ = 0;
  int reads_ = 0;
};

std::vector<std::string> ReadAll(SequentialFile* file, LineReading reading = {},
                                 Status* status = nullptr) {
  LineReader reader(file, reading);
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
      // A Ctrl-Z that nothing but Ctrl-Z, CR, LF or NUL follows ends the
      // file; the text in front of it on its line is the last line.
      {"Ctrl-Z alone", "\x1a", {}},
      {"Ctrl-Z after CR", "A\r\x1a\n", {"A"}},
      {"Ctrl-Z ends a line", "A\r\nB\x1a", {"A", "B"}},
      {"Ctrl-Z with line ends and NULs after it",
       std::string("A\r\n\x1a\r\n\0\x1a\n\0\0", 11),
       {"A"}},
      // Any other Ctrl-Z is a byte of its line.
      {"Ctrl-Z mid-line",
       "A\r\nBC\x1a"
       "DE\r\nF\r\n",
       {"A",
        "BC\x1a"
        "DE",
        "F"}},
      {"Ctrl-Z at line start",
       "A\r\n\x1a"
       "B\r\n",
       {"A",
        "\x1a"
        "B"}},
      {"Ctrl-Z with line ends and NULs before text",
       std::string("A\x1a\r\n\0\x1a\r\x1a\x1a"
                   "B",
                   10),
       {"A\x1a", std::string("\0\x1a", 2),
        "\x1a\x1a"
        "B"}},
      {"code page 437 bytes",
       "\x80\xff\x01\t\x08x\r\n",
       {"\x80\xff\x01\t\x08x"}},
      {"NUL in a line", std::string("A\0B\r\n", 5), {std::string("A\0B", 3)}},
  };
  for (const LineCase& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{65536}}) {
      for (bool read_at : {false, true}) {
        PieceFile file(c.data, piece, 0, read_at);
        Status status;
        EXPECT_EQ(ReadAll(&file, {}, &status), c.lines)
            << c.name << ", pieces of " << piece
            << (read_at ? ", reading at offsets" : "");
        EXPECT_TRUE(status.ok()) << c.name;
      }
    }
  }
}

TEST(LineReaderTest, FirstLineEndIsTheFilesStyle) {
  // Known once the first line is read, so that the first line written back
  // ends in the file's style; later line ends change nothing.
  struct StyleCase {
    std::string data;
    LineEnd style;
  };
  const std::vector<StyleCase> cases = {
      {"", LineEnd::kCrLf},
      {"A", LineEnd::kCrLf},
      {"A\x1a", LineEnd::kCrLf},
      {"A\r\nB\nC\n", LineEnd::kCrLf},
      {"A\rB\nC\n", LineEnd::kCrLf},
      {"A\r\rB\n", LineEnd::kCrLf},
      {"A\nB\r\nC\r\n", LineEnd::kLf},
      {"\nA\r\n", LineEnd::kLf},
      {"A\n\rB\r", LineEnd::kLf},
      {"A\n", LineEnd::kLf},
  };
  for (const StyleCase& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{65536}}) {
      PieceFile file(c.data, piece);
      LineReader reader(&file);
      std::string line;
      reader.ReadLine(&line);
      EXPECT_EQ(reader.first_line_end(), c.style)
          << "first line of " << testing::PrintToString(c.data)
          << ", pieces of " << piece;
      while (reader.ReadLine(&line)) {
      }
      EXPECT_EQ(reader.first_line_end(), c.style)
          << testing::PrintToString(c.data) << ", pieces of " << piece;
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

// The lines of a text by the rules, one byte at a time: a reference for the
// reader on texts whose Ctrl-Z bytes are all followed by text.
Lines SplitByTheRules(const std::string& data) {
  Lines lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// Texts of some thousand bytes with line ends, ordinary Ctrl-Z bytes and
// lines of every length from none to a few hundred bytes, read in pieces
// of many sizes: line ends at every place of a piece and of the 64-byte
// steps the reader looks for them in.
TEST(LineReaderTest, MatchesTheRulesOnMixedTexts) {
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 60; ++round) {
    std::string data;
    while (data.size() < 3000) {
      const uint32_t kind = next() % 8;
      if (kind == 0) {
        data += "\r\n";
      } else if (kind == 1) {
        data += '\r';
      } else if (kind == 2) {
        data += '\n';
      } else if (kind == 3) {
        data += "\x1a";
        data += 'z';  // text follows: an ordinary Ctrl-Z
      } else {
        data += std::string(next() % (kind == 7 ? 300 : 70), 'a' + round % 26);
      }
    }
    data += 'e';
    const Lines expected = SplitByTheRules(data);
    for (size_t piece :
         {size_t{1}, size_t{7}, size_t{64}, size_t{100}, size_t{65536}}) {
      PieceFile file(data, piece);
      ASSERT_EQ(ReadAll(&file), expected)
          << "round " << round << ", pieces of " << piece;
    }
  }
}

// A line handed out as a view where it lies in the piece read, against the
// line copied out: random texts with every line end style, ordinary Ctrl-Z
// bytes, end-of-file marks with what may follow one, lines longer than a
// read, read in pieces of many sizes (lines across pieces), with and
// without reads at an offset. The line end style is told the same after
// each line, and a failed read ends both the same way. Lines handed on many
// at once as they lie in the piece read come out as those written one by
// one.
TEST(LineReaderTest, ViewedLinesMatchCopiedLines) {
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 40; ++round) {
    std::string data;
    const size_t size = round % 8 == 7 ? 200000 : 4000;
    while (data.size() < size) {
      const uint32_t kind = next() % 10;
      if (kind == 0) {
        data += "\r\n";
      } else if (kind == 1) {
        data += '\r';
      } else if (kind == 2) {
        data += '\n';
      } else if (kind == 3) {
        data += "\x1a";
        if (next() % 4 != 0) data += 'z';  // else a mark when nothing follows
      } else if (kind == 4 && next() % 8 == 0) {
        data += std::string(70000 + next() % 1000, 'L');
      } else {
        data += std::string(next() % 90, 'a' + next() % 26);
      }
    }
    if (round % 3 == 0) data += "\x1a\r\n";  // an end-of-file mark
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{100},
                         size_t{4096}, size_t{65536}}) {
      if (piece < 64 && data.size() > 10000) continue;
      for (bool read_at : {false, true}) {
        const int fail_read = round % 5 == 4 ? 3 : 0;
        PieceFile copied_file(data, piece, fail_read, read_at);
        PieceFile viewed_file(data, piece, fail_read, read_at);
        PieceFile passed_file(data, piece, fail_read, read_at);
        LineReader copied(&copied_file);
        LineReader viewed(&viewed_file);
        LineReader passed(&passed_file);
        std::string line;
        std::string storage;
        std::string_view view;
        size_t count = 0;
        const std::string where = "round " + std::to_string(round) +
                                  ", pieces of " + std::to_string(piece);
        // The lines with the style's line end, as written back: one by one
        // from the copied lines, and from the third reader with the lines
        // whose length is not a multiple of three handed on many at once.
        LineOutput expected;
        LineOutput written;
        size_t passed_count = 0;
        while (true) {
          const bool got = copied.ReadLine(&line);
          ASSERT_EQ(viewed.ReadLine(&view, &storage), got)
              << where << ", line " << count;
          if (!got) break;
          ASSERT_EQ(view, line) << where << ", line " << count;
          ASSERT_EQ(viewed.first_line_end(), copied.first_line_end())
              << where << ", line " << count;
          expected.Append(line);
          expected.Append(LineEndBytes(copied.first_line_end()));
          ++count;
        }
        EXPECT_EQ(viewed.status().ok(), copied.status().ok()) << where;
        while (true) {
          passed_count += passed.PassLines(
              passed.first_line_end(),
              [](std::string_view t) { return t.size() % 3 != 0; }, &written);
          if (!passed.ReadLine(&view, &storage)) break;
          written.Append(view);
          written.Append(LineEndBytes(passed.first_line_end()));
          ++passed_count;
        }
        ASSERT_EQ(written.view(), expected.view()) << where;
        EXPECT_EQ(passed_count, count) << where;
        EXPECT_EQ(passed.status().ok(), copied.status().ok()) << where;
        // A fourth reader hands out its lines many at once to an edit that
        // writes each line's end itself, in runs that end at changing sizes
        // of the output; the rest read one by one.
        PieceFile ended_file(data, piece, fail_read, read_at);
        LineReader ended(&ended_file);
        LineOutput ended_out;
        size_t runs = 0;
        while (true) {
          const LineEnd end = ended.first_line_end();
          const char first = end == LineEnd::kLf ? '\n' : '\r';
          const size_t end_size = LineEndBytes(end).size();
          const size_t limit = ended_out.size() + 1 + (runs++ * 37) % 400;
          ASSERT_TRUE(ended.EditEndedLines(
              [&](std::string_view t) {
                ended_out.AppendLine(t, first, end_size);
                return true;
              },
              &ended_out, limit))
              << where;
          if (!ended.ReadLine(&view, &storage)) break;
          ended_out.Append(view);
          ended_out.Append(LineEndBytes(ended.first_line_end()));
        }
        ASSERT_EQ(ended_out.view(), expected.view()) << where;
        EXPECT_EQ(ended.status().ok(), copied.status().ok()) << where;
      }
    }
  }
}

// Runs of lines handed on at once in either style: lines of every length
// around a word of 64 bytes, so that line ends fall at every place of the
// marks (a CR LF split between two words among them), with a refused line
// now and then; the lines written are the file's, none lost or repeated.
TEST(LineReaderTest, PassedRunsHoldEveryLineOnce) {
  for (const LineEnd end : {LineEnd::kCrLf, LineEnd::kLf}) {
    for (size_t length = 0; length < 70; ++length) {
      std::string data;
      size_t count = 0;
      for (size_t i = 0; data.size() < 9000; ++i, ++count) {
        data += std::string(length + i % 3, i % 7 == 6 ? 'x' : 'a');
        data += LineEndBytes(end);
      }
      for (const size_t piece : {size_t{4096}, size_t{65536}}) {
        PieceFile file(data, piece);
        LineReader reader(&file);
        LineOutput written;
        std::string storage;
        std::string_view view;
        size_t lines = 0;
        while (true) {
          lines += reader.PassLines(
              end, [](std::string_view t) { return t.empty() || t[0] != 'x'; },
              &written);
          if (!reader.ReadLine(&view, &storage)) break;
          written.Append(view);
          written.Append(LineEndBytes(reader.first_line_end()));
          ++lines;
        }
        const std::string where = "length " + std::to_string(length) +
                                  ", pieces of " + std::to_string(piece);
        ASSERT_EQ(written.view(), data) << where;
        EXPECT_EQ(lines, count) << where;
      }
    }
  }
}

// PassLines() stops only before a line it may not hand on: one call takes
// every whole line of the piece read, wherever the line ends fall among
// the words of the marks (a CR LF split between two words among them).
TEST(LineReaderTest, OneRunTakesEveryWholeLineOfThePiece) {
  constexpr size_t kPiece = 4096;
  for (const LineEnd end : {LineEnd::kCrLf, LineEnd::kLf}) {
    for (size_t length = 0; length < 70; ++length) {
      const std::string line =
          std::string(length, 'a') + std::string(LineEndBytes(end));
      std::string data;
      while (data.size() < 2 * kPiece) data += line;
      PieceFile file(data, kPiece);
      LineReader reader(&file);
      std::string storage;
      std::string_view view;
      // The first line is read to fill the piece and learn the style.
      ASSERT_TRUE(reader.ReadLine(&view, &storage));
      LineOutput written;
      const size_t passed = reader.PassLines(
          end, [](std::string_view) { return true; }, &written);
      const size_t whole = kPiece / line.size();
      EXPECT_EQ(passed, whole - 1) << "length " << length;
      EXPECT_EQ(written.view(), data.substr(line.size(), passed * line.size()))
          << "length " << length;
    }
  }
}

// A cut line handed out as a view where it lies, against the line copied
// out with the same reading: random texts with lines shorter than, as long
// as and longer than the limit, Ctrl-Z bytes at the start of a line (dropped
// or not) and in the middle, end-of-file marks, read in pieces of many
// sizes, so that lines fall across pieces and at every place of them.
TEST(LineReaderTest, CutLinesViewedMatchCopiedLines) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const LineReading readings[] = {{40, true}, {40, false}, {1, true}, {}};
  for (int round = 0; round < 40; ++round) {
    std::string data;
    while (data.size() < 3000) {
      const uint32_t kind = next() % 9;
      if (kind == 0) {
        data += "\r\n";
      } else if (kind == 1) {
        data += '\r';
      } else if (kind == 2) {
        data += '\n';
      } else if (kind == 3) {
        data += "\x1a";
        if (next() % 4 != 0) data += 'z';
      } else {
        // Around the limit of 40 most often.
        data += std::string(kind == 8 ? next() % 200 : 35 + next() % 10,
                            'a' + next() % 26);
      }
    }
    if (round % 3 == 0) data += "\x1a\r\n";
    for (const LineReading& reading : readings) {
      for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{65536}}) {
        const int fail_read = round % 5 == 4 ? 5 : 0;
        PieceFile copied_file(data, piece, fail_read, true);
        PieceFile viewed_file(data, piece, fail_read, true);
        LineReader copied(&copied_file, reading);
        LineReader viewed(&viewed_file, reading);
        std::string line;
        std::string storage;
        std::string_view view;
        const std::string where = "round " + std::to_string(round) +
                                  ", limit " +
                                  std::to_string(reading.max_length) +
                                  ", pieces of " + std::to_string(piece);
        for (size_t count = 0;; ++count) {
          const bool got = copied.ReadLine(&line);
          ASSERT_EQ(viewed.ReadCutLine(&view, &storage), got)
              << where << ", line " << count;
          if (!got) break;
          ASSERT_EQ(view, line) << where << ", line " << count;
          ASSERT_EQ(viewed.first_line_end(), copied.first_line_end())
              << where << ", line " << count;
        }
        EXPECT_EQ(viewed.status().ok(), copied.status().ok()) << where;
      }
    }
  }
}

TEST(LineReaderTest, LongLinesAreNotCut) {
  std::string line300(300, 'x');
  std::string line1m(1 << 20, 'y');
  line1m[123456] = '\t';
  PieceFile file("A\r\n" + line300 + "\r\n" + line1m + "\nZ", 65536);
  EXPECT_EQ(ReadAll(&file), (Lines{"A", line300, line1m, "Z"}));
}

TEST(LineReaderTest, ALongLineIsHeldOnceWhateverEndsIt) {
  // A line longer than a read is reserved at its full length once it is
  // known to be long: it never sits in memory twice while it grows. Its
  // length is looked up ahead (ReadAt) where the file can; where it cannot,
  // the line still comes whole.
  std::string long_line(300000, 'q');
  long_line[70000] = '\x1a';  // an ordinary Ctrl-Z: text follows it
  long_line[200000] = '\0';
  struct EndCase {
    const char* name;
    std::string after;  // what follows the long line
    Lines lines;
  };
  const std::vector<EndCase> cases = {
      {"CR LF", "\r\nB\r\n", {"A", long_line, "B"}},
      {"lone LF", "\nB", {"A", long_line, "B"}},
      {"end-of-file mark", "\x1a\r\n", {"A", long_line}},
      {"end of file", "", {"A", long_line}},
      // The look ahead stops at the mark, not at the end of the run after
      // it; a Ctrl-Z with NUL bytes and then text after it is the line's.
      {"end-of-file mark and a run of NUL bytes",
       "\x1a" + std::string(1 << 20, '\0'),
       {"A", long_line}},
      {"a Ctrl-Z and NUL bytes that text follows",
       "\x1a" + std::string(2, '\0') + "tail\r\nB\r\n",
       {"A", long_line + "\x1a" + std::string(2, '\0') + "tail", "B"}},
  };
  for (const EndCase& c : cases) {
    for (bool read_at : {true, false}) {
      for (size_t piece : {size_t{4096}, size_t{65536}}) {
        PieceFile file("A\r\n" + long_line + c.after, piece, 0, read_at);
        LineReader reader(&file);
        Lines lines;
        std::string line;
        size_t long_capacity = 0;
        while (reader.ReadLine(&line)) {
          if (line.size() == long_line.size()) long_capacity = line.capacity();
          lines.push_back(line);
        }
        const std::string where = std::string(c.name) +
                                  (read_at ? ", ReadAt" : ", no ReadAt") +
                                  ", pieces of " + std::to_string(piece);
        EXPECT_TRUE(reader.status().ok()) << where;
        EXPECT_EQ(lines, c.lines) << where;
        if (read_at) {
          EXPECT_LE(long_capacity, long_line.size() + 64) << where;
        }
      }
    }
  }
}

TEST(LineReaderTest, MaxLengthKeepsTheFirstBytesAndSkipsTheRest) {
  std::string line300 = std::string(255, 'x') + std::string(45, 'z');
  for (size_t piece : {size_t{7}, size_t{65536}}) {
    PieceFile file("A\r\n" + line300 + "\r\nB\r\n", piece);
    EXPECT_EQ(ReadAll(&file, {255}), (Lines{"A", std::string(255, 'x'), "B"}));
  }
  // A cut line that the end-of-file mark ends is still the last line.
  PieceFile cut("abcdef\x1a", 3);
  EXPECT_EQ(ReadAll(&cut, {4}), (Lines{"abcd"}));
}

TEST(LineReaderTest, LogLinesDropLeadingCtrlZAndAreBounded) {
  const std::string longest(kLogLineLength, 'p');
  const std::vector<LineCase> cases = {
      // The board appended after an editor's end-of-file mark.
      {"appended after a mark",
       "A\r\n\x1a"
       "B\r\n",
       {"A", "B"}},
      {"several Ctrl-Z",
       "\x1a\x1a\x1a\x1a"
       "B\nC",
       {"B", "C"}},
      {"a line of Ctrl-Z only", "\x1a\x1a\r\nB", {"", "B"}},
      // Only at the start of a line.
      {"Ctrl-Z mid-line",
       "A\x1a"
       "B\r\n",
       {"A\x1a"
        "B"}},
      {"NUL before Ctrl-Z",
       std::string("\0\x1a"
                   "B",
                   3),
       {std::string("\0\x1a"
                    "B",
                    3)}},
      // The end-of-file mark still ends the log.
      {"end-of-file mark", "A\r\n\x1a\x1a\r\n", {"A"}},
      {"longest kept whole", longest + "\r\nB", {longest, "B"}},
      {"longer cut", longest + "qqq\r\nB", {longest, "B"}},
      {"cut after dropped Ctrl-Z", "\x1a" + longest + "q", {longest}},
  };
  for (const LineCase& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{65536}}) {
      PieceFile file(c.data, piece, 0, true);
      EXPECT_EQ(ReadAll(&file, kLogLines), c.lines)
          << c.name << ", pieces of " << piece;
    }
  }
  // Lists are read with every byte.
  PieceFile list("\x1a" + longest + "q", 65536, 0, true);
  EXPECT_EQ(ReadAll(&list), (Lines{"\x1a" + longest + "q"}));
}

// A file of `lines` followed by `nul_bytes` NUL bytes and then `tail`, made
// up as it is read: a run of any length costs no memory of its own. Counts
// the bytes handed out.
class NulRunFile : public SequentialFile {
 public:
  NulRunFile(std::string lines, int64_t nul_bytes, std::string tail)
      : lines_(std::move(lines)),
        nul_bytes_(nul_bytes),
        tail_(std::move(tail)) {}
  Status Read(size_t n, std::string* result) override {
    Status s = ReadAt(pos_, n, result);
    pos_ += static_cast<int64_t>(result->size());
    return s;
  }
  Status Size(int64_t* size) override {
    *size = Length();
    return Status::OK();
  }
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    result->clear();
    const int64_t nul_start = static_cast<int64_t>(lines_.size());
    const int64_t tail_start = nul_start + nul_bytes_;
    const int64_t end = std::min(Length(), offset + static_cast<int64_t>(n));
    for (int64_t at = offset; at < end;) {
      if (at < nul_start) {
        const int64_t take = std::min(end, nul_start) - at;
        result->append(lines_, static_cast<size_t>(at),
                       static_cast<size_t>(take));
        at += take;
      } else if (at < tail_start) {
        const int64_t take = std::min(end, tail_start) - at;
        result->append(static_cast<size_t>(take), '\0');
        at += take;
      } else {
        const int64_t take = end - at;
        result->append(tail_, static_cast<size_t>(at - tail_start),
                       static_cast<size_t>(take));
        at += take;
      }
    }
    largest_piece_ = std::max(largest_piece_, result->size());
    return Status::OK();
  }
  size_t largest_piece() const { return largest_piece_; }

 private:
  int64_t Length() const {
    return static_cast<int64_t>(lines_.size()) + nul_bytes_ +
           static_cast<int64_t>(tail_.size());
  }
  std::string lines_;
  int64_t nul_bytes_;
  std::string tail_;
  int64_t pos_ = 0;
  size_t largest_piece_ = 0;
};

TEST(LineReaderTest, ALongRunOfNulBytesInALogTakesBoundedMemory) {
  // A crash can leave a log with a long run of NUL bytes after its last
  // line; the board's next lines follow the run, or an end-of-file mark
  // stands in front of it. Each line kept is at most kLogLineLength bytes
  // and the file is read in bounded pieces.
  constexpr int64_t kRun = int64_t{1} << 30;
  struct RunCase {
    const char* name;
    std::string lines, tail;
    Lines expected;
  };
  const std::string nuls(kLogLineLength, '\0');
  const std::vector<RunCase> cases = {
      {"run at the end", "A\r\nB\r\n", "", {"A", "B", nuls}},
      {"lines after the run", "A\r\n", "\r\nC\r\n", {"A", nuls, "C"}},
      {"end-of-file mark before the run", "A\r\n\x1a", "", {"A"}},
      {"end-of-file mark before the run, lines after it",
       "A\r\n\x1a",
       "\r\nC\r\n",
       {"A", nuls, "C"}},
  };
  for (const RunCase& c : cases) {
    NulRunFile file(c.lines, kRun, c.tail);
    LineReader reader(&file, kLogLines);
    Lines lines;
    std::string line;
    size_t longest = 0;
    while (reader.ReadLine(&line)) {
      longest = std::max(longest, line.capacity());
      lines.push_back(line);
    }
    EXPECT_TRUE(reader.status().ok()) << c.name;
    EXPECT_EQ(lines, c.expected) << c.name;
    EXPECT_LE(longest, 2 * kLogLineLength) << c.name;
    EXPECT_LE(file.largest_piece(), size_t{64 * 1024}) << c.name;
  }
}

TEST(LineReaderTest, NothingIsReadFromTheEndOfFileMark) {
  // What follows the mark is looked at in place, not read through.
  PieceFile file("A\r\n\x1a" + std::string(200000, '\0') + "\r\n", 65536, 0,
                 true);
  EXPECT_EQ(ReadAll(&file), (Lines{"A"}));
  EXPECT_EQ(file.reads(), 1);
}

TEST(LineReaderTest, FailedReadEndsWithStatus) {
  // The second read fails: the line being read is not given as a line.
  PieceFile file("A\r\nBC\r\nD\r\n", 4, /*fail_read=*/2);
  Status status;
  EXPECT_EQ(ReadAll(&file, {}, &status), (Lines{"A"}));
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

// Random bytes, a quarter of them the bytes the marking must tell apart:
// CR, LF and Ctrl-Z, and their neighbours that differ from them in one
// bit (the vector ways compare with bit 4 set).
std::string MixedBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  constexpr char kNear[] = {'\r',
                            '\n',
                            26,
                            0x1d,
                            0x0b,
                            0x1b,
                            0x0e,
                            0x08,
                            0x02,
                            static_cast<char>(0x8a),
                            static_cast<char>(0x9a),
                            0x2a,
                            0};
  std::string text(size, '\0');
  for (char& c : text) {
    const uint32_t r = random();
    c = r % 4 == 0 ? kNear[(r >> 8) % sizeof kNear]
                   : static_cast<char>(r >> 16);
  }
  return text;
}

TEST(MarkLineStopsTest, EveryLevelMarksAsTheBytesSay) {
  const size_t kSizes[] = {0,    1,    15,   16,    31,        32,  33,
                           63,   64,   65,   127,   128,       129, 200,
                           1000, 4095, 4096, 65536, 65536 + 37};
  const size_t kOffsets[] = {0, 1, 7, 8, 31, 33, 63};
  const SimdLevel kLevels[] = {SimdLevel::kPortable, SimdLevel::kSse2,
                               SimdLevel::kAvx2};
  constexpr uint64_t kUntouched = 0x5a5a5a5a5a5a5a5aull;
  uint32_t seed = 1;
  for (size_t size : kSizes) {
    for (size_t offset : kOffsets) {
      const std::string text = MixedBytes(offset + size, seed++);
      const char* const bytes = text.data() + offset;
      const size_t words = (size + 63) / 64;
      std::vector<uint64_t> expected(words, 0);
      for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == 26) {
          expected[i / 64] |= uint64_t{1} << (i % 64);
        }
      }
      for (SimdLevel level : kLevels) {
        if (!SimdLevelRuns(level)) continue;
        SCOPED_TRACE(testing::Message()
                     << "level " << static_cast<int>(level) << ", size " << size
                     << ", offset " << offset);
        // Room that held other marks before, and a word after it that
        // must stay as it was.
        std::vector<uint64_t> stops(words + 1, kUntouched);
        MarkLineStops(level, bytes, size, stops.data());
        EXPECT_EQ(stops[words], kUntouched);
        stops.pop_back();
        EXPECT_EQ(stops, expected);
      }
    }
  }
}

TEST(MarkLineStopsTest, TheChosenLevelRuns) {
  EXPECT_TRUE(SimdLevelRuns(BestSimdLevel()));
  EXPECT_TRUE(SimdLevelRuns(SimdLevel::kPortable));
}

}  // namespace
}  // namespace taly
