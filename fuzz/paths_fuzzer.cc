// Fuzzes the DOS path operations, the host path split, the word operations
// and the case, padding and trimming helpers with arbitrary text.
//
// Input: byte 0 gives the length (0 to 7) of the extension that follows it;
// byte 1 after the extension chooses the delimiter set of the word checks
// (bit 0: the extension's bytes instead of the blank) and the pad width;
// the rest is the path or text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/host_path.h"
#include "util/dos_path.h"
#include "util/text_case.h"
#include "util/words.h"

namespace taly {
namespace {

constexpr std::string_view kPathSeparators(":\\\0", 3);
constexpr size_t kNameLength = 64;

bool IsSuffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

bool IsPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void CheckDosPath(std::string_view path, std::string_view extension) {
  size_t dot_pos = 99999;
  const bool has_extension = FindExtensionDot(path, &dot_pos);
  const size_t last_dot = path.rfind('.');
  if (last_dot == std::string_view::npos) {
    FUZZ_CHECK(dot_pos == 0 && !has_extension, path);
  } else {
    FUZZ_CHECK(dot_pos == last_dot + 1, path);
    FUZZ_CHECK(
        has_extension == (path.substr(last_dot + 1, kNameLength).find('\\') ==
                          std::string_view::npos),
        path);
  }

  // The file name: what follows the last separator, at most 64 characters.
  const size_t last_separator = path.find_last_of(kPathSeparators);
  const size_t name_start =
      last_separator == std::string_view::npos ? 0 : last_separator + 1;
  const std::string name = PathFileName(path);
  FUZZ_CHECK(name.size() <= kNameLength, path);
  FUZZ_CHECK(path.substr(name_start, kNameLength) == name, path);
  FUZZ_CHECK(name.find_first_of(kPathSeparators) == std::string::npos, path);

  // The directory: a prefix of the path that ends before the file name.
  const std::string directory = PathDirectory(path);
  FUZZ_CHECK(IsPrefix(path, directory), path);
  if (last_separator == std::string_view::npos) {
    FUZZ_CHECK(directory.empty(), path);
  } else {
    // A backslash that ends the directory is dropped unless it is the first
    // character or follows a colon (a root).
    const bool drops = last_separator >= 1 && path[last_separator] == '\\' &&
                       path[last_separator - 1] != ':';
    FUZZ_CHECK(directory.size() == last_separator + (drops ? 0 : 1), path);
  }

  const std::string path_extension = PathExtension(path);
  FUZZ_CHECK(path_extension.size() <= 3, path);
  if (has_extension) {
    FUZZ_CHECK(path.substr(dot_pos, 3) == path_extension, path);
  } else {
    FUZZ_CHECK(path_extension.empty(), path);
  }

  const std::string replaced = WithExtension(path, extension);
  const std::string_view new_extension = extension.substr(0, 4);
  if (path.empty()) {
    FUZZ_CHECK(replaced.empty(), path);
    return;
  }
  FUZZ_CHECK(IsSuffix(replaced, new_extension), path);
  if (has_extension) {
    FUZZ_CHECK(replaced == std::string(path.substr(0, dot_pos)) +
                               std::string(new_extension),
               path);
  } else {
    FUZZ_CHECK(replaced == std::string(path) + "." + std::string(new_extension),
               path);
  }
  // A plain extension is what the new path shows as its extension.
  if (new_extension.find_first_of(".\\") == std::string_view::npos) {
    size_t new_dot = 0;
    FUZZ_CHECK(FindExtensionDot(replaced, &new_dot), path);
    FUZZ_CHECK(new_dot + new_extension.size() == replaced.size(), path);
    FUZZ_CHECK(PathExtension(replaced) == new_extension.substr(0, 3), path);
  }
}

void CheckHostPath(std::string_view path) {
  const HostPathParts parts = SplitHostPath(path);
  FUZZ_CHECK(parts.drive == 0 || (parts.drive >= 'A' && parts.drive <= 'Z'),
             path);
  FUZZ_CHECK(!(parts.absolute && parts.drive != 0), path);
  // The components are the path's text in order, without separators, empty
  // components and ".".
  size_t from = 0;
  for (const std::string& component : parts.components) {
    FUZZ_CHECK(!component.empty() && component != ".", path);
    FUZZ_CHECK(component.find_first_of("\\/") == std::string::npos, path);
    const size_t at = path.find(component, from);
    FUZZ_CHECK(at != std::string_view::npos, path);
    from = at + component.size();
  }
  FUZZ_CHECK(SameNameIgnoringCase(path, path), path);
  std::string flipped(path);
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  FUZZ_CHECK(SameNameIgnoringCase(path, flipped), path);
  FUZZ_CHECK(SameNameIgnoringCase(flipped, path), path);
  if (!path.empty()) {
    FUZZ_CHECK(!SameNameIgnoringCase(path, path.substr(1)), path);
  }
}

bool IsDelimiter(char c, std::string_view delimiters) {
  return delimiters.find(c) != std::string_view::npos;
}

void CheckWords(std::string_view text, std::string_view delimiters) {
  const size_t count = CountWords(text, delimiters);
  // Word starts counted directly: a non-delimiter after a delimiter or at
  // the start.
  size_t starts = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsDelimiter(text[i], delimiters) &&
        (i == 0 || IsDelimiter(text[i - 1], delimiters))) {
      ++starts;
    }
  }
  FUZZ_CHECK(count == starts, text);
  FUZZ_CHECK(WordStart(0, text, delimiters) == 0, text);
  FUZZ_CHECK(WordAt(0, text, delimiters).empty(), text);
  FUZZ_CHECK(WordStart(count + 1, text, delimiters) == 0, text);
  FUZZ_CHECK(WordAt(count + 1, text, delimiters).empty(), text);

  // The first words and the last ones (all of them in a short text).
  size_t previous_end = 0;
  for (size_t n = 1; n <= count; ++n) {
    if (n > 16 && n + 4 < count) continue;
    const size_t start = WordStart(n, text, delimiters);
    const std::string word = WordAt(n, text, delimiters);
    FUZZ_CHECK(start >= 1 && start <= text.size(), text);
    FUZZ_CHECK(!word.empty(), text);
    FUZZ_CHECK(text.substr(start - 1, word.size()) == word, text);
    FUZZ_CHECK(start == 1 || IsDelimiter(text[start - 2], delimiters), text);
    const size_t end = start - 1 + word.size();
    FUZZ_CHECK(end == text.size() || IsDelimiter(text[end], delimiters), text);
    for (char c : word) FUZZ_CHECK(!IsDelimiter(c, delimiters), text);
    FUZZ_CHECK(n == 1 || n > 17 || start > previous_end, text);
    previous_end = end;
  }
}

void CheckCase(std::string_view text, size_t width, char pad) {
  const std::string upper = UpperText(text);
  const std::string lower = LowerText(text);
  FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size(), text);
  FUZZ_CHECK(UpperText(upper) == upper, text);
  FUZZ_CHECK(LowerText(lower) == lower, text);
  for (size_t i = 0; i < text.size(); ++i) {
    FUZZ_CHECK(!(upper[i] >= 'a' && upper[i] <= 'z'), text);
    FUZZ_CHECK(!(lower[i] >= 'A' && lower[i] <= 'Z'), text);
    FUZZ_CHECK(UpperChar(text[i]) == upper[i], text);
    // Codes above 165 are never changed.
    if (static_cast<unsigned char>(text[i]) > 165) {
      FUZZ_CHECK(upper[i] == text[i] && lower[i] == text[i], text);
    }
  }

  const std::string padded = PadLeftWith(text, pad, width);
  FUZZ_CHECK(padded.size() == (text.size() >= width ? text.size() : width),
             text);
  FUZZ_CHECK(IsSuffix(padded, text), text);
  for (size_t i = 0; i + text.size() < padded.size(); ++i) {
    FUZZ_CHECK(padded[i] == pad, text);
  }

  const std::string trimmed = TrimBlanks(text);
  FUZZ_CHECK(text.find(trimmed) != std::string_view::npos, text);
  if (!trimmed.empty()) {
    FUZZ_CHECK(static_cast<unsigned char>(trimmed.front()) > 32, text);
    FUZZ_CHECK(static_cast<unsigned char>(trimmed.back()) > 32, text);
  }
  size_t visible = 0;
  for (char c : text) visible += static_cast<unsigned char>(c) > 32 ? 1 : 0;
  size_t visible_kept = 0;
  for (char c : trimmed) {
    visible_kept += static_cast<unsigned char>(c) > 32 ? 1 : 0;
  }
  FUZZ_CHECK(visible == visible_kept, text);
  FUZZ_CHECK(TrimBlanks(trimmed) == trimmed, text);
}

}  // namespace
}  // namespace taly

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace taly;
  if (size < 2) return 0;
  const size_t extension_length = data[0] & 7;
  if (size < 2 + extension_length) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string_view extension(bytes + 1, extension_length);
  const uint8_t choice = data[1 + extension_length];
  const std::string_view text(bytes + 2 + extension_length,
                              size - 2 - extension_length);

  CheckDosPath(text, extension);
  CheckHostPath(text);
  CheckWords(text, kWordDelimiters);
  if ((choice & 1) != 0) CheckWords(text, extension);
  CheckCase(text, choice >> 1, extension.empty() ? '=' : extension.front());
  return 0;
}
