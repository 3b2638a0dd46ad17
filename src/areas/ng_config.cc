#include "areas/ng_config.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>

// toml++ is compiled into this file (its header-only form) rather than
// linked as the distribution's shared library: the taly binary carries its
// C++ runtime linked in, and a shared C++ library would load a second one
// beside it. Failures come back as values, not exceptions.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace taly {
namespace {

constexpr char kListName[] = "files.bbs";
constexpr size_t kReadChunk = 64 * 1024;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The text under `key` in `table`; "" when the key is missing or holds
// something else (a number, a table).
std::string TextOf(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return "";
  const toml::value<std::string>* text = node->as_string();
  return text == nullptr ? "" : text->get();
}

// The parser's reason as one line of text: it may quote the bytes it saw,
// line ends included, and the run shows the reason on one line.
std::string OneLine(std::string_view reason) {
  std::string line;
  for (char c : reason) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 32 || byte == 127) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

// Parses `text`; on failure the Status names the file, the place and the
// parser's reason.
Status ParseToml(std::string_view text, const std::string& path,
                 toml::table* root) {
  toml::parse_result result = toml::parse(text, std::string_view(path));
  if (!result) {
    const toml::parse_error& error = result.error();
    return Status::EndRun(kNgConfigErrorExit,
                          path + ":" +
                              std::to_string(error.source().begin.line) + ":" +
                              std::to_string(error.source().begin.column) +
                              ": " + OneLine(error.description()));
  }
  *root = std::move(result).table();
  return Status::OK();
}

// The tables of the array of tables `key` ([[key]]), in file order; other
// elements are passed over.
template <typename Visit>
void ForEachTable(const toml::table& root, std::string_view key, Visit visit) {
  const toml::node* node = root.get(key);
  const toml::array* array = node == nullptr ? nullptr : node->as_array();
  if (array == nullptr) return;
  for (const toml::node& element : *array) {
    if (const toml::table* table = element.as_table()) visit(*table);
  }
}

// The whole file, read through the Env.
Status ReadWholeFile(RunContext& ctx, const std::string& path,
                     std::string* text) {
  std::unique_ptr<SequentialFile> file;
  Status s = ctx.env->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  text->clear();
  std::string chunk;
  while (true) {
    s = file->Read(kReadChunk, &chunk);
    if (!s.ok()) return s;
    if (chunk.empty()) return Status::OK();
    *text += chunk;
  }
}

// Yields areas read whole beforehand.
class NgAreaReader : public AreaReader {
 public:
  explicit NgAreaReader(std::vector<FileArea> areas)
      : areas_(std::move(areas)) {}

  bool Next(FileArea* area) override {
    if (next_ >= areas_.size()) return false;
    *area = areas_[next_++];
    return true;
  }
  const Status& status() const override { return status_; }

 private:
  std::vector<FileArea> areas_;
  size_t next_ = 0;
  Status status_;
};

}  // namespace

std::string JoinNgPath(const std::string& sys_path, const std::string& value) {
  if (value.empty()) return "";
  const bool full =
      IsSeparator(value[0]) ||
      (value.size() >= 2 && IsLetter(value[0]) && value[1] == ':');
  if (full || sys_path.empty()) return value;
  return sys_path + "/" + value;
}

Status ParseNgSystem(std::string_view text, const std::string& path,
                     NgSystem* system) {
  toml::table root;
  Status s = ParseToml(text, path, &root);
  if (!s.ok()) return s;
  system->sys_path = TextOf(root, "sys_path");
  system->log_file = TextOf(root, "log_file");
  return Status::OK();
}

Status ParseNgFileAreas(std::string_view text, const std::string& path,
                        const std::string& sys_path,
                        std::vector<FileArea>* areas) {
  toml::table root;
  Status s = ParseToml(text, path, &root);
  if (!s.ok()) return s;

  std::unordered_set<std::string> division_keys;
  ForEachTable(root, "division", [&](const toml::table& division) {
    const toml::node* key = division.get("key");
    if (key != nullptr && key->is_string()) {
      division_keys.insert(key->as_string()->get());
    }
  });

  areas->clear();
  ForEachTable(root, "area", [&](const toml::table& table) {
    const std::string name = TextOf(table, "name");
    if (name.empty()) return;
    FileArea area;
    const toml::node* division = table.get("division");
    if (division == nullptr) {
      area.AreaName = name;
    } else if (!division->is_string()) {
      return;
    } else if (const std::string& key = division->as_string()->get();
               key.empty()) {
      area.AreaName = name;
    } else if (division_keys.count(key) != 0) {
      area.AreaName = key + "." + name;
    } else {
      return;
    }
    area.AreaInfo = TextOf(table, "description");
    area.DownloadPath = JoinNgPath(sys_path, TextOf(table, "download"));
    const std::string list = TextOf(table, "filelist");
    if (!list.empty()) {
      area.ListPath = JoinNgPath(sys_path, list);
    } else if (!area.DownloadPath.empty()) {
      area.ListPath = area.DownloadPath;
      if (!IsSeparator(area.ListPath.back())) area.ListPath += '/';
      area.ListPath += kListName;
    }
    area.LookupListPath = area.ListPath;
    areas->push_back(std::move(area));
  });
  return Status::OK();
}

Status ReadNgSystem(RunContext& ctx, NgSystem* system) {
  std::string text;
  Status s = ReadWholeFile(ctx, kNgSystemConfig, &text);
  if (!s.ok()) return s;
  return ParseNgSystem(text, kNgSystemConfig, system);
}

Status OpenNgAreaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader) {
  std::string text;
  Status s = ReadWholeFile(ctx, kNgFileAreas, &text);
  if (!s.ok()) return s;
  std::vector<FileArea> areas;
  s = ParseNgFileAreas(text, kNgFileAreas, ctx.board.system_directory, &areas);
  if (!s.ok()) return s;
  *reader = std::make_unique<NgAreaReader>(std::move(areas));
  return Status::OK();
}

}  // namespace taly
