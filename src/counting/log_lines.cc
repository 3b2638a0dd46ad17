#include "counting/log_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "run/activity_log.h"
#include "run/version.h"
#include "util/board_path.h"
#include "util/dos_path.h"
#include "util/simd_level.h"
#include "util/text_case.h"
#include "util/words.h"

#if defined(TALY_X86_64_SIMD)
#include <immintrin.h>
#endif

namespace taly {
namespace {

constexpr std::string_view kMarkerText = kMarkerLineText;

// True when the first occurrence of `what` in the line begins at the 1-based
// position.
bool FirstAt(std::string_view line, std::string_view what, size_t position) {
  return line.find(what) == position - 1;
}

bool Contains(std::string_view line, std::string_view what) {
  return line.find(what) != std::string_view::npos;
}

// The characters from the 1-based position to the end; empty past the end.
std::string_view From(std::string_view line, size_t position) {
  if (line.size() < position) return {};
  return line.substr(position - 1);
}

// Deletes `count` characters from the 1-based position, fewer when the line
// ends sooner, none when it ends before the position.
void Delete(std::string* line, size_t position, size_t count) {
  if (line->size() < position) return;
  line->erase(position - 1, count);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bit k set where the three characters at at[k] are `a`, `b` and `c`, for
// k from 0 to 15; the 18 bytes from `at` on must be there to read. Every
// line of a log is searched this way, sixteen places at a time.
inline uint32_t ThreeAt(const char* at, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i first = _mm_cmpeq_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(a));
  const __m128i second =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)),
                     _mm_set1_epi8(b));
  const __m128i third =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)),
                     _mm_set1_epi8(c));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(first, second), third)));
#else
  uint32_t found = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    if (at[k] == a && at[k + 1] == b && at[k + 2] == c) found |= 1u << k;
  }
  return found;
#endif
}

// Nonzero when one of the 23 characters from `at` on is a "-"; all 23 must
// be there to read.
inline uint32_t DashesAt(const char* at) {
#if defined(__SSE2__)
  const __m128i dash = _mm_set1_epi8('-');
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), dash)) |
      _mm_movemask_epi8(_mm_cmpeq_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 7)), dash)));
#else
  return std::memchr(at, '-', 23) != nullptr ? 1 : 0;
#endif
}

// Contains(line, "abc") for a text of three characters. Not inlined into
// IsErrorLine: there it would make the usual way, a jump to
// ContainsThreeAvx2, save and restore registers it does not need.
[[gnu::noinline]] bool ContainsThree(std::string_view line, char a, char b,
                                     char c) {
  if (line.size() < 18) {
    for (size_t k = 0; k + 2 < line.size(); ++k) {
      if (line[k] == a && line[k + 1] == b && line[k + 2] == c) return true;
    }
    return false;
  }
  // Blocks of sixteen places; the last one ends with the last place, over
  // places looked at before.
  const size_t last = line.size() - 18;
  for (size_t k = 0;; k += 16) {
    const size_t at = std::min(k, last);
    if (ThreeAt(line.data() + at, a, b, c) != 0) return true;
    if (at == last) return false;
  }
}

#if defined(TALY_X86_64_SIMD)
// ContainsThree for a line of at least 34 characters, thirty-two places at
// a time: a log line of the board mostly takes two blocks.
__attribute__((target("avx2"))) bool ContainsThreeAvx2(std::string_view line,
                                                       char a, char b, char c) {
  const __m256i want_a = _mm256_set1_epi8(a);
  const __m256i want_b = _mm256_set1_epi8(b);
  const __m256i want_c = _mm256_set1_epi8(c);
  const size_t last = line.size() - 34;
  for (size_t k = 0;; k += 32) {
    const char* const at = line.data() + std::min(k, last);
    const __m256i found = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_cmpeq_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                want_a),
            _mm256_cmpeq_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)),
                want_b)),
        _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2)),
            want_c));
    if (!_mm256_testz_si256(found, found)) return true;
    if (k >= last) return false;
  }
}
#endif

// The text of a binkd log line: what follows "<mark> dd Mmm hh:mm:ss [pid] ".
// False when the line does not begin in that form.
bool BinkdLineText(std::string_view line, std::string_view* text) {
  // "+ 16 Dec 14:25:42 [" is 19 characters; the mark may be any character.
  constexpr std::string_view kShape = "x 99 xxx 99:99:99 [";
  if (line.size() < kShape.size()) return false;
  for (size_t i = 1; i < kShape.size(); ++i) {
    char want = kShape[i];
    char have = line[i];
    if (want == '9' ? !IsDigit(have) : (want != 'x' && have != want)) {
      return false;
    }
  }
  size_t i = kShape.size();
  const size_t pid_begin = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  if (i == pid_begin || line.substr(i, 2) != "] ") return false;
  *text = line.substr(i + 2);
  return true;
}

}  // namespace

bool IsMarkerLine(std::string_view line) { return Contains(line, kMarkerText); }

std::string SentFileDirectory(std::string_view path) {
  std::string directory, name;
  SplitLoggedPath(path, &directory, &name);
  return directory;
}

std::string SentFileName(std::string_view path) {
  std::string directory, name;
  SplitLoggedPath(path, &directory, &name);
  return name;
}

bool IsQwkFile(std::string_view file_name) {
  // PathExtension's three characters, compared without a new text: every
  // download of a scan asks. Only an extension that reads "QWK" is looked
  // at whole (a "\" after the dot makes it no extension).
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || file_name.size() - dot < 4) {
    return false;
  }
  // UpperChar makes "Q", "W" or "K" of the two cases of the letter only
  // (no character of the code page's table becomes one), and the two
  // differ in bit 0x20 alone.
  const char* const extension = file_name.data() + dot + 1;
  if ((extension[0] | 0x20) != 'q' || (extension[1] | 0x20) != 'w' ||
      (extension[2] | 0x20) != 'k') {
    return false;
  }
  size_t dot_pos = 0;
  return FindExtensionDot(file_name, &dot_pos);
}

bool ParseBbsDownloadLine(std::string_view line, SentFile* download) {
  std::string_view log_time;
  std::string_view path;
  if (!ParseBbsDownloadView(line, &log_time, &path)) return false;
  download->log_time.assign(log_time);
  download->path.assign(path);
  return true;
}

bool ParseBbsDownloadView(std::string_view line, std::string_view* log_time,
                          std::string_view* path) {
  // FirstAt(line, "=", 1) and FirstAt(line, "DL-", 24) without a search of
  // the whole line: "DL-" is first at 24 when it is there and not in the
  // 25 characters before its end.
  // The places 0 to 22 are looked at as two blocks of sixteen, whole only
  // when a "-" is among the characters 2 to 24 (a download line has none).
  if (line.empty() || line[0] != '=' || line.size() < 26 ||
      line.substr(23, 3) != "DL-" ||
      (DashesAt(line.data() + 2) != 0 &&
       (ThreeAt(line.data(), 'D', 'L', '-') |
        ThreeAt(line.data() + 7, 'D', 'L', '-')) != 0)) {
    return false;
  }
  *log_time = line.substr(2, 15);
  *path = From(line, 29);
  return true;
}

#if defined(TALY_X86_64_SIMD)
namespace {

// Whether the processor takes thirty-two places at a time, learnt once as
// the program starts: every line of a log asks.
const bool kLinesByAvx2 = BestSimdLevel() == SimdLevel::kAvx2;

}  // namespace
#endif

bool IsErrorLine(std::string_view line) {
#if defined(TALY_X86_64_SIMD)
  if (kLinesByAvx2 && line.size() >= 34) {
    return ContainsThreeAvx2(line, 'E', 'r', 'r');
  }
#endif
  return ContainsThree(line, 'E', 'r', 'r');
}

namespace {

// IsQwkDownload the general way. Not inlined: the usual way, without a
// call, then saves and restores no registers.
[[gnu::noinline]] bool IsQwkDownloadOfAnyPath(std::string_view path,
                                              size_t* name_start) {
  *name_start = LoggedNameStart(path);
  return IsQwkFile(path.substr(*name_start, kLoggedNameLength));
}

}  // namespace

bool IsQwkDownload(std::string_view path, size_t* name_start) {
#if defined(__SSE2__)
  // A path whose last sixteen characters hold a stop: the name lies in
  // them, whole, and only a name with "qwk" in any case after its last dot
  // is looked at further.
  if (path.size() >= 16) {
    const __m128i bytes = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(path.data() + path.size() - 16));
    const uint32_t stops = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')),
                     _mm_cmpeq_epi8(bytes, _mm_setzero_si128())))));
    if (stops != 0) {
      // Bit i is the character path.size() - 16 + i.
      const int last_stop = 31 - std::countl_zero(stops);
      *name_start = path.size() - 15 + static_cast<size_t>(last_stop);
      const uint32_t dots = static_cast<uint32_t>(_mm_movemask_epi8(
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))) &
                            ~((uint32_t{2} << last_stop) - 1);
      if (dots == 0) return false;
      const int last_dot = 31 - std::countl_zero(dots);
      if (last_dot > 12) return false;  // fewer than three characters after
      const char* const extension =
          path.data() + path.size() - 15 + static_cast<size_t>(last_dot);
      if ((extension[0] | 0x20) != 'q' || (extension[1] | 0x20) != 'w' ||
          (extension[2] | 0x20) != 'k') {
        return false;
      }
      return IsQwkFile(path.substr(*name_start));
    }
  }
#endif
  return IsQwkDownloadOfAnyPath(path, name_start);
}

bool ParseCallerLine(std::string_view line, std::string* caller_name) {
  if (line.empty() || line[0] != '+') return false;
  // The blank-separated words (as WordAt takes them) up to the eighth, in
  // one walk and without new texts: a log has a caller line per call. Only
  // the sixth to eighth are kept.
  std::string_view words[3];
  size_t count = 0;
  bool walked = false;
#if defined(__SSE2__)
  if (line.size() >= 16) {
    // The words that lie whole in the first 64 characters, from one mask of
    // their blanks: where a word begins and where it ends are bits of it.
    // The places after the line's end count as blanks. The line is read
    // where it lies, sixteen characters at a time; its last ones from a
    // block that ends with it, over characters read before.
    const size_t size = std::min<size_t>(line.size(), 64);
    const __m128i blank = _mm_set1_epi8(' ');
    uint64_t blanks = size == 64 ? 0 : ~uint64_t{0} << size;
    size_t k = 0;
    for (; k + 16 <= size; k += 16) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + k));
      blanks |= static_cast<uint64_t>(static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank))))
                << k;
    }
    if (k < size) {
      const __m128i bytes = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(line.data() + size - 16));
      const uint32_t last = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
      blanks |= static_cast<uint64_t>(last >> (k + 16 - size)) << k;
    }
    const uint64_t text = ~blanks;
    uint64_t starts = text & ~(text << 1);
    uint64_t ends = text & ~(text >> 1);
    size_t last_end = 0;
    // Only the sixth to eighth words are asked for: the five before them
    // are passed over by their bits alone.
    for (int k = 0; k < 5; ++k) {
      starts &= starts - 1;
      ends &= ends - 1;
    }
    // Three words more at least.
    const uint64_t after_sixth = starts & (starts - 1);
    if ((after_sixth & (after_sixth - 1)) != 0) {
      for (count = 5; count < 8; ++count) {
        const size_t start = static_cast<size_t>(std::countr_zero(starts));
        last_end = static_cast<size_t>(std::countr_zero(ends));
        words[count - 5] =
            std::string_view(line.data() + start, last_end + 1 - start);
        starts &= starts - 1;
        ends &= ends - 1;
      }
    }
    // A word that reaches the 64th character may go on after it.
    walked = line.size() <= 64 || (count == 8 && last_end < 63);
    if (!walked) count = 0;
  }
#endif
  if (!walked) {
    const char* in = line.data();
    const char* const end = in + line.size();
    while (count < 8) {
      while (in < end && *in == ' ') ++in;
      if (in == end) break;
      const char* const start = in;
      while (in < end && *in != ' ') ++in;
      if (count >= 5) {
        words[count - 5] =
            std::string_view(start, static_cast<size_t>(in - start));
      }
      ++count;
    }
  }
  if (count < 8 || words[2] != "calling") return false;
  const std::string_view first = words[0];
  const std::string_view last = words[1];
  // Written over the name before, in its storage.
  caller_name->resize(first.size() + last.size() + 2);
  char* at = caller_name->data();
  if (last.data() == first.data() + first.size() + 1) {
    // One blank between the words, as the board writes them: the name
    // lies in the line as it is kept, after the blank before the first.
    std::memcpy(at, first.data() - 1, caller_name->size());
    return true;
  }
  *at++ = ' ';
  at = std::copy(first.begin(), first.end(), at);
  *at++ = ' ';
  std::copy(last.begin(), last.end(), at);
  return true;
}

std::string BbsMarkerLine(std::string_view date, std::string_view time) {
  return "+ " + std::string(date) + " " + std::string(time) + " " +
         std::string(kMarkerText) + " " + kVersionText;
}

bool ParseFdSentLine(std::string_view line, SentFile* sent) {
  if (!FirstAt(line, "*", 1) || !FirstAt(line, "Sent", 13)) return false;
  sent->log_time = std::string(line.substr(2, 8));
  std::string_view path = From(line, 17);
  sent->path = std::string(path.substr(0, path.find(';')));
  return true;
}

bool IsBinkleyRequestLine(std::string_view line) {
  return Contains(line, "File Request");
}

bool ParseBinkleySentLine(std::string_view line, SentFile* sent) {
  if (!FirstAt(line, "+", 1) || !FirstAt(line, "Sent", 24)) return false;
  sent->log_time = std::string(line.substr(9, 8));
  sent->path = std::string(From(line, 34));
  return true;
}

bool ParseBinkdSentLine(std::string_view line, SentFile* sent) {
  constexpr std::string_view kSent = "sent: ";
  std::string_view text;
  if (!BinkdLineText(line, &text) || text.substr(0, kSent.size()) != kSent) {
    return false;
  }
  std::string_view rest = text.substr(kSent.size());
  size_t end = rest.rfind(" (");
  if (end == std::string_view::npos || end == 0) return false;
  sent->log_time = std::string(line.substr(9, 8));
  sent->path = std::string(rest.substr(0, end));
  return true;
}

DbridgeLineResult ScanDbridgeLine(std::string_view line, bool request_open) {
  DbridgeLineResult result;
  result.line = std::string(line);
  result.request_open = request_open;
  std::string& text = result.line;

  // A line that begins with "FREQ" does not open a request.
  size_t freq = text.find("FREQ");
  if (freq != std::string::npos && freq >= 1) result.request_open = true;
  if (Contains(text, "File(s) requested:")) Delete(&text, 1, 36);
  if (Contains(text, "FREQ denied")) result.request_open = false;
  if (Contains(text, "Z32-S:") && result.request_open) {
    Delete(&text, 17, 6);
    size_t comma = text.find(',');
    if (comma != std::string::npos) {
      text.erase(comma);
      result.noted = true;
      result.note = DbridgeNoteLine(text);
      result.request_open = false;
    }
  }
  return result;
}

std::string DbridgeNoteLine(std::string_view line) {
  return "Freq: " + WordAt(1, line, kWordDelimiters) + "  " +
         WordAt(2, line, kWordDelimiters) + " " +
         PadLeftWith(WordAt(3, line, kWordDelimiters), '.', 18) +
         "   **DB log, no count!**";
}

std::string MailerMarkerLine(std::string_view time) {
  return "+ " + std::string(time) + "  " + std::string(kMarkerText) + " " +
         kVersionText;
}

}  // namespace taly
