#include "util/dos_path.h"

namespace taly {

namespace {

// A file name or extension is looked at over at most this many characters.
constexpr size_t kNameLength = 64;

bool IsPathSeparator(char c) { return c == ':' || c == '\\' || c == '\0'; }

// 1-based position of the last separator; 0 when there is none.
size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

bool FindExtensionDot(std::string_view path, size_t* dot_pos) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    *dot_pos = 0;
    return false;
  }
  *dot_pos = dot + 1;
  // A "\" after the dot makes it part of a directory name.
  return path.substr(dot + 1, kNameLength).find('\\') == std::string_view::npos;
}

std::string PathFileName(std::string_view path) {
  return std::string(path.substr(LastSeparator(path), kNameLength));
}

std::string PathDirectory(std::string_view path) {
  size_t i = LastSeparator(path);
  if (i == 0) return std::string();
  if (i == 1) return std::string(path.substr(0, 1));
  if (path[i - 1] == '\\' && path[i - 2] != ':') {
    return std::string(path.substr(0, i - 1));
  }
  return std::string(path.substr(0, i));
}

std::string PathExtension(std::string_view path) {
  size_t dot_pos = 0;
  if (!FindExtensionDot(path, &dot_pos)) return std::string();
  return std::string(path.substr(dot_pos, 3));
}

std::string WithExtension(std::string_view path, std::string_view extension) {
  extension = extension.substr(0, 4);
  size_t dot_pos = 0;
  if (FindExtensionDot(path, &dot_pos)) {
    return std::string(path.substr(0, dot_pos)) + std::string(extension);
  }
  if (path.empty()) return std::string();
  return std::string(path) + "." + std::string(extension);
}

}  // namespace taly
