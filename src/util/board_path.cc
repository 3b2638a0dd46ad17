#include "util/board_path.h"

#include "util/text_case.h"

namespace taly {
namespace {

// The most characters of a file name PathFileName keeps.
constexpr size_t kFileNameLength = 64;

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

void SplitLoggedPath(std::string_view path, std::string* directory,
                     std::string* name) {
  size_t cut = path.size();
  while (cut > 0 && !IsBoardSeparator(path[cut - 1]) && path[cut - 1] != ':' &&
         path[cut - 1] != '\0') {
    --cut;
  }
  // What follows the cut holds no separator: the name is its first
  // characters, as PathFileName takes them, written over *name's storage.
  name->assign(path.substr(cut, kFileNameLength));
  directory->assign(path.substr(0, cut));
  if (!EndsWithSeparator(*directory)) *directory += '\\';
}

}  // namespace taly
