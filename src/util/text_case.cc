/*
 * Case mapping, padding and trimming over single bytes. ASCII letters shift by arithmetic, codes
 * 80h to A5h go through two tables indexed from 80h, and all other codes stay as they are. Name
 * comparison folds only ASCII letters, a narrower match than UpperText gives.
 */
#include "util/text_case.h"

#include <array>
#include <cstdint>

namespace taly {

namespace {

constexpr unsigned kFirstTableCode = 0x80;
constexpr unsigned kLastTableCode = 0xA5;
// Both tables hold 38 entries, one for each code from 80h to A5h inclusive.
constexpr size_t kTableSize = kLastTableCode - kFirstTableCode + 1;

// Code page 437, codes 80h to A5h. Accented small letters without a capital
// of their own become the plain capital.
constexpr std::array<uint8_t, kTableSize> kUpperCaseTable = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80,  // 80..87
    0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,  // 88..8F
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55,  // 90..97
    0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 98..9F
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,              // A0..A5
};

constexpr std::array<uint8_t, kTableSize> kLowerCaseTable = {
    0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,  // 80..87
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x84, 0x86,  // 88..8F
    0x82, 0x91, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97,  // 90..97
    0x98, 0x94, 0x81, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 98..9F
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4,              // A0..A5
};

// Codes 128 and above: the host has no country case map, so the built-in
// table is the case mapper.
char MapThroughTable(char c, const std::array<uint8_t, kTableSize>& table) {
  // The cast goes through unsigned char first: a plain char may be signed, and a byte such as 81h
  // would otherwise turn negative and miss the range check.
  unsigned code = static_cast<unsigned char>(c);
  if (code < kFirstTableCode || code > kLastTableCode) return c;
  return static_cast<char>(table[code - kFirstTableCode]);
}

// The unsigned compare keeps codes 128 to 255 from being taken for blanks.
bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

char UpperChar(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return MapThroughTable(c, kUpperCaseTable);
}

std::string UpperText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperChar(c);
  return result;
}

// Bytes 128 and above are compared as they are, so 81h and 9Ah differ here even though UpperText
// maps 81h to 9Ah.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string LowerText(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else {
      c = MapThroughTable(c, kLowerCaseTable);
    }
  }
  return result;
}

std::string PadLeftWith(std::string_view text, char pad, size_t width) {
  if (text.size() >= width) return std::string(text);
  std::string result(width - text.size(), pad);
  result += text;
  return result;
}

// An all-blank text ends with begin equal to end, giving an empty string.
std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsControlOrBlank(text[begin])) ++begin;
  while (end > begin && IsControlOrBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace taly
