#include "areas/area_lookup.h"

#include <memory>
#include <utility>

#include "util/board_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// When `path_key` (the key of a logged path) is `area_key` followed directly
// by a name, the length of that name; else 0.
size_t GluedNameLength(const std::string& path_key,
                       const std::string& area_key) {
  if (area_key.empty() || path_key.size() <= area_key.size() ||
      path_key.compare(0, area_key.size(), area_key) != 0) {
    return 0;
  }
  const size_t rest = path_key.size() - area_key.size();
  if (path_key.find('/', area_key.size()) != std::string::npos) return 0;
  return rest;
}

// The name a glued match gives: the last `length` bytes of the logged path
// (the key keeps the bytes of a name one for one, only their case changes).
std::string GluedName(const std::string& directory,
                      const std::string& file_name, size_t length) {
  const std::string path = directory + file_name;
  return path.substr(path.size() - length);
}

// TrimBlanks without a new string: the text is only cut where it has
// blanks to lose.
void TrimInPlace(std::string* text) {
  size_t end = text->size();
  while (end > 0 && static_cast<unsigned char>((*text)[end - 1]) <= 32) --end;
  size_t begin = 0;
  while (begin < end && static_cast<unsigned char>((*text)[begin]) <= 32) {
    ++begin;
  }
  text->erase(end);
  text->erase(0, begin);
}

bool IsGlued(const FileArea& area) {
  return !area.DownloadPath.empty() && !EndsWithSeparator(area.DownloadPath);
}

}  // namespace

AreaKeys AreaKeys::ForBoard(RunContext& ctx) {
  AreaKeys keys;
  // FAREA.DAT and the NG configuration keep relative paths, which are
  // relative to the board's directory, where TALY runs; a mailer logs the
  // same files by their host paths. AREA.DAT's relative paths stay as the
  // design compares them.
  if (ctx.board.kind != AreaSourceKind::kAreaDat &&
      !ctx.env->ResolveLinks(".", &keys.base_).ok()) {
    keys.base_.clear();
  }
  return keys;
}

std::string AreaKeys::Key(std::string_view path) const {
  std::string key;
  KeyInto(path, &key);
  return key;
}

void AreaKeys::KeyInto(std::string_view path, std::string* key) const {
  if (base_.empty() || path.empty() || IsFullAreaPath(path) ||
      IsBoardSeparator(path[0])) {
    DirectoryKeyInto(path, key);
    return;
  }
  DirectoryKeyInto(base_ + "/" + std::string(path), key);
}

Status FindAreaOfDirectory(RunContext& ctx, std::string* directory,
                           std::string* file_name, std::string* list_path,
                           bool* found) {
  *found = false;
  if (ctx.options.Debug) ctx.console.WriteLine("FFL 1");
  std::unique_ptr<AreaReader> reader;
  Status s = OpenAreaReader(ctx, &reader);
  if (!s.ok()) return s.dos_error() > 0 ? AreaDatMissing() : s;
  // The directory comes back trimmed whatever the outcome, also when the
  // source holds no area, so that callers can show it as it is.
  *directory = TrimBlanks(*directory);
  const AreaKeys keys = AreaKeys::ForBoard(ctx);
  const std::string wanted = keys.Key(*directory);
  const std::string path_key = keys.Key(*directory + *file_name);
  FileArea area;
  // The longest glued download path the logged path begins with, kept in
  // case no area has the directory itself.
  size_t glued_key_length = 0;
  size_t glued_name_length = 0;
  std::string glued_list;
  while (reader->Next(&area)) {
    const std::string key = keys.Key(area.DownloadPath);
    if (key == wanted) {
      // The first area of the directory decides, also when its list names
      // no file.
      *list_path = area.LookupListPath;
      *found = !list_path->empty();
      return Status::OK();
    }
    if (!IsGlued(area) || key.size() <= glued_key_length) continue;
    const size_t name_length = GluedNameLength(path_key, key);
    if (name_length == 0) continue;
    glued_key_length = key.size();
    glued_name_length = name_length;
    glued_list = area.LookupListPath;
  }
  if (!reader->status().ok()) return reader->status();
  if (glued_key_length > 0 && !glued_list.empty()) {
    *file_name = GluedName(*directory, *file_name, glued_name_length);
    *list_path = std::move(glued_list);
    *found = true;
  }
  return Status::OK();
}

Status AreaIndex::Load(RunContext& ctx) {
  lists_.clear();
  glued_.clear();
  areas_of_text_.clear();
  read_status_ = Status::OK();
  keys_ = AreaKeys::ForBoard(ctx);
  std::unique_ptr<AreaReader> reader;
  Status s = OpenAreaReader(ctx, &reader);
  if (!s.ok()) return s.dos_error() > 0 ? AreaDatMissing() : s;
  FileArea area;
  while (reader->Next(&area)) {
    std::string key = keys_.Key(area.DownloadPath);
    if (IsGlued(area)) glued_.push_back({key, area.LookupListPath});
    // The first area with a download directory wins, as in the lookup; an
    // empty list path stands for one that names no file.
    lists_.emplace(std::move(key), area.LookupListPath);
  }
  read_status_ = reader->status();
  return Status::OK();
}

Status AreaIndex::Find(std::string* directory, std::string* file_name,
                       std::string* list_path, bool* found) const {
  const std::string* kept = nullptr;
  Status s = Find(directory, file_name, &kept, found);
  if (*found) *list_path = *kept;
  return s;
}

Status AreaIndex::Find(std::string* directory, std::string* file_name,
                       const std::string** list_path, bool* found,
                       bool* by_directory) const {
  TrimInPlace(directory);
  *found = false;
  if (by_directory != nullptr) *by_directory = false;
  // A catch-up scan looks up every download, mostly in a few hundred
  // directories: the area of a directory as the log writes it is looked up
  // by its key once, and found by its text from then on.
  auto known = areas_of_text_.find(*directory);
  if (known == areas_of_text_.end()) {
    keys_.KeyInto(*directory, &key_);
    auto it = lists_.find(key_);
    known = areas_of_text_
                .emplace(*directory, it != lists_.end() ? &it->second : nullptr)
                .first;
  }
  if (const std::string* list = known->second; list != nullptr) {
    if (by_directory != nullptr) *by_directory = true;
    *found = !list->empty();
    if (*found) *list_path = list;
    return Status::OK();
  }
  // The lookup reads the whole source before it takes a glued path.
  if (!read_status_.ok()) return read_status_;
  const std::string path_key = keys_.Key(*directory + *file_name);
  const GluedArea* best = nullptr;
  size_t best_name_length = 0;
  for (const GluedArea& glued : glued_) {
    if (best != nullptr && glued.key.size() <= best->key.size()) continue;
    const size_t name_length = GluedNameLength(path_key, glued.key);
    if (name_length == 0) continue;
    best = &glued;
    best_name_length = name_length;
  }
  if (best != nullptr && !best->list_path.empty()) {
    *file_name = GluedName(*directory, *file_name, best_name_length);
    *list_path = &best->list_path;
    *found = true;
  }
  return Status::OK();
}

}  // namespace taly
