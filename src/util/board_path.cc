#include "util/board_path.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text_case.h"

namespace taly {
namespace {

// The characters a logged path's name ends at, looking from its end.
constexpr std::array<bool, 256> kNameStops = [] {
  std::array<bool, 256> stops{};
  stops['\\'] = true;
  stops['/'] = true;
  stops[':'] = true;
  stops['\0'] = true;
  return stops;
}();

}  // namespace

bool IsFullAreaPath(std::string_view path) {
  return path.find(':') == 1 || (!path.empty() && path[0] == '/');
}

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && IsBoardSeparator(path.back());
}

std::string JoinWithSeparator(std::string_view path, std::string_view name) {
  std::string joined(path);
  if (!joined.empty() && !EndsWithSeparator(joined)) {
    const bool dos = joined.find('\\') != std::string::npos &&
                     joined.find('/') == std::string::npos;
    joined += dos ? '\\' : '/';
  }
  joined += name;
  return joined;
}

std::string DirectoryKey(std::string_view directory) {
  std::string key;
  DirectoryKeyInto(directory, &key);
  return key;
}

void DirectoryKeyInto(std::string_view directory, std::string* key) {
  key->clear();
  key->reserve(directory.size());
  for (char c : directory) {
    if (IsBoardSeparator(c)) {
      if (!key->empty() && key->back() == '/') continue;
      key->push_back('/');
    } else {
      key->push_back(UpperChar(c));
    }
  }
  // The trailing separator goes, but a root keeps it: "/" and "C:/".
  if (key->size() > 1 && key->back() == '/' && (*key)[key->size() - 2] != ':') {
    key->pop_back();
  }
}

size_t LoggedNameStart(std::string_view path) {
  size_t cut = path.size();
#if defined(__SSE2__)
  // Sixteen characters at a time from the end: a name is mostly within
  // the last sixteen characters of its path, and every download asks.
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i colon = _mm_set1_epi8(':');
  const __m128i nul = _mm_setzero_si128();
  for (; cut >= 16; cut -= 16) {
    const __m128i bytes = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(path.data() + cut - 16));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash),
                     _mm_cmpeq_epi8(bytes, slash)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, colon), _mm_cmpeq_epi8(bytes, nul)));
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(stops));
    if (mask != 0) return cut - 16 + (32 - std::countl_zero(mask));
  }
#endif
  while (cut > 0 && !kNameStops[static_cast<unsigned char>(path[cut - 1])]) {
    --cut;
  }
  return cut;
}

void SplitLoggedPath(std::string_view path, std::string* directory,
                     std::string* name) {
  const size_t cut = LoggedNameStart(path);
  // What follows the cut holds no separator: the name is its first
  // characters, as PathFileName takes them (the most kLoggedNameLength
  // keeps), written over *name's storage.
  name->assign(path.substr(cut, kLoggedNameLength));
  directory->assign(path.substr(0, cut));
  if (!EndsWithSeparator(*directory)) *directory += '\\';
}

}  // namespace taly
