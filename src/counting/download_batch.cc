#include "counting/download_batch.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "filelist/line_reader.h"
#include "filelist/list_replace.h"
#include "platform/file_query.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// A list edit made of two functions.
class LineEdit : public ListEdit {
 public:
  LineEdit(std::function<void()> begin, std::function<bool(std::string*)> edit)
      : begin_(std::move(begin)), edit_(std::move(edit)) {}
  void BeginRead() override { begin_(); }
  bool EditLine(std::string* line) override { return edit_(line); }

 private:
  std::function<void()> begin_;
  std::function<bool(std::string*)> edit_;
};

// Counted one by one, each download checks the free space anew, while the
// lists of the downloads before it grew. A batch that applies a list's
// downloads at once asks for kSpaceSlack more room, far beyond what a batch
// adds to its lists, so that no check one by one would have found too
// little; with less free space the list is counted one by one.
bool RoomFor(int64_t size, int64_t free) {
  return size >= 0 && size + kSpaceMargin + kSpaceSlack <= free;
}

enum class Entry { kNone, kFile, kLink };

// What is at the path: a file (and its identity), a symbolic link, or
// nothing that can be read as a file.
Entry GetFileId(Env* env, const std::string& path,
                std::pair<uint64_t, uint64_t>* id) {
  FileInfo info;
  if (!env->GetFileInfo(path, &info).ok() || info.is_directory) {
    return Entry::kNone;
  }
  if (info.is_symlink) return Entry::kLink;
  *id = {info.device, info.inode};
  return Entry::kFile;
}

}  // namespace

DownloadBatch::DownloadBatch(RunContext& ctx, std::string scanned_log,
                             CountingMode mode, size_t max_pending)
    : ctx_(ctx),
      scanned_log_(std::move(scanned_log)),
      max_pending_(max_pending),
      one_by_one_(mode == CountingMode::kOneByOne || ctx.options.Debug ||
                  ctx.options.Verbose ||
                  (ctx.options.KeepActivityLog && !ctx.log.is_open())) {}

Status DownloadBatch::Load() {
  Status s = areas_.Load(ctx_);
  if (IsAreaDatMissing(s)) ctx_.console.WriteLine(kCantFindAreaDat);
  if (!s.ok()) return s;
  loaded_ = true;
  // Files the scan reads or writes besides the lists. Should an area name
  // one of them as its list, an update changes what the scan reads next.
  std::vector<std::string> paths = {kAreaDatName, scanned_log_};
  if (ctx_.options.KeepActivityLog) paths.push_back(kActivityLogName);
  for (const std::string& path : paths) {
    FileId id;
    if (GetFileId(ctx_.env, path, &id) == Entry::kFile) scan_files_.insert(id);
  }
  return Status::OK();
}

Status DownloadBatch::Add(const std::string& caller_name,
                          const std::string& log_time,
                          const std::string& directory,
                          const std::string& file_name, bool is_bbs_download) {
  if (one_by_one_) {
    return RaiseCounter(ctx_, caller_name, log_time, directory, file_name,
                        is_bbs_download);
  }
  // Every line begins with an empty name: such a download changes nothing.
  if (file_name.empty()) return Status::OK();
  // AREA.DAT is read at the first lookup, where counting one by one would
  // first read it: a missing AREA.DAT ends the run at the same moment.
  if (!loaded_) {
    Status s = Load();
    if (!s.ok()) return s;
  }

  std::string trimmed = directory;
  std::string list_path;
  bool found = false;
  Status s = areas_.Find(&trimmed, &list_path, &found);
  if (!s.ok()) {
    Status flushed = Flush();
    return flushed.ok() ? s : flushed;
  }
  if (!found) {
    if (ctx_.options.MailerLogGiven) return Status::OK();
    const std::string line = "Update error: " + trimmed + file_name;
    if (pending_.empty()) {
      ctx_.console.WriteLine(line);
      return Status::OK();
    }
    Pending message;
    message.done = true;
    message.recorded = std::make_unique<RecordedReport>();
    message.recorded->ConsoleLine(line);
    pending_.push_back(std::move(message));
    return Status::OK();
  }

  uint32_t list = kNone;
  if (!FindList(list_path, &list)) {
    s = Flush();
    if (!s.ok()) return s;
    one_by_one_ = true;
    return RaiseCounter(ctx_, caller_name, log_time, directory, file_name,
                        is_bbs_download);
  }
  if (pending_.empty()) pending_.reserve(std::min<size_t>(max_pending_, 4096));
  Pending download;
  download.download = {caller_name, log_time, file_name, is_bbs_download};
  download.list = list;
  groups_[lists_[list].group].members.push_back(
      static_cast<uint32_t>(pending_.size()));
  pending_.push_back(std::move(download));
  if (pending_.size() >= max_pending_) return Flush();
  return Status::OK();
}

bool DownloadBatch::GetEntryKey(const std::string& path, EntryKey* key) const {
  std::string host;
  if (!ctx_.env->ResolvePath(path, &host).ok()) return false;
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return false;
  FileInfo directory;
  // "/." names the directory itself, also when it was reached by a link.
  if (!ctx_.env->GetFileInfo(host.substr(0, slash) + "/.", &directory).ok()) {
    return false;
  }
  *key = {directory.device, directory.inode, host.substr(slash + 1)};
  return true;
}

bool DownloadBatch::SameEntry(Group& group, const std::string& list_path) {
  if (group.entry == nullptr) {
    group.entry = std::make_unique<EntryKey>();
    if (!GetEntryKey(group.list_path, group.entry.get())) return false;
  }
  EntryKey key;
  return GetEntryKey(list_path, &key) && key == *group.entry;
}

bool DownloadBatch::FindList(const std::string& list_path, uint32_t* list) {
  auto known = list_of_text_.find(list_path);
  if (known != list_of_text_.end()) {
    *list = known->second;
    return true;
  }
  // A list reached through a symbolic link is the file linked to until the
  // first update replaces the link with a list of its own; a list that is
  // AREA.DAT, TALY.LOG or the log under another name changes what the scan
  // reads next. Counted one by one, each download sees that as it comes.
  FileId id;
  const Entry entry = GetFileId(ctx_.env, list_path, &id);
  if (entry == Entry::kLink) return false;
  if (entry == Entry::kFile && scan_files_.count(id) != 0) return false;
  // A temporary file made for one list must not be, or become, another list
  // of the batch.
  std::string upper = UpperText(list_path);
  std::string upper_temp = UpperText(WithExtension(list_path, "$$$"));
  if (temp_texts_.count(upper) != 0 || list_texts_.count(upper_temp) != 0) {
    return false;
  }

  uint32_t group = kNone;
  if (entry == Entry::kFile) {
    std::vector<uint32_t>& same_file = groups_of_file_[id];
    for (uint32_t candidate : same_file) {
      // Mostly the same text in another case; hard links are told apart by
      // their directory entries.
      if (SameEntry(groups_[candidate], list_path)) group = candidate;
    }
    if (group == kNone) {
      group = static_cast<uint32_t>(groups_.size());
      same_file.push_back(group);
    }
  } else {
    // Nothing to read there (yet): grouped by the text, and counted one by
    // one when the batch finds it cannot open it.
    auto [it, added] =
        missing_groups_.emplace(upper, static_cast<uint32_t>(groups_.size()));
    group = it->second;
    (void)added;
  }
  if (group == groups_.size()) {
    groups_.emplace_back();
    groups_.back().list_path = list_path;
  }
  list_texts_.insert(std::move(upper));
  temp_texts_.insert(std::move(upper_temp));
  *list = static_cast<uint32_t>(lists_.size());
  lists_.push_back(ListText{list_path, group});
  list_of_text_.emplace(list_path, *list);
  return true;
}

Status DownloadBatch::Flush() {
  Status s = ctx_.options.KeepActivityLog ? ShowThenApply() : ApplyThenShow();
  Clear();
  return s;
}

FileNameMatcher DownloadBatch::MatcherOf(const Group& group) const {
  std::vector<std::string_view> names;
  names.reserve(group.members.size());
  for (uint32_t member : group.members) {
    names.push_back(pending_[member].download.file_name);
  }
  return FileNameMatcher(names);
}

// ---------------------------------------------------------------------------
// Without the activity log: the console is the only record, so each list is
// updated first (and counted one by one where one pass cannot tell), and the
// lines of the batch are shown after, in log order.

Status DownloadBatch::ApplyThenShow() {
  Status failure;
  for (Group& group : groups_) {
    failure = UpdateGroup(group);
    if (!failure.ok()) break;
  }
  Status shown = ShowPending();
  return failure.ok() ? shown : failure;
}

Status DownloadBatch::UpdateGroup(Group& group) {
  const FileNameMatcher matcher = MatcherOf(group);
  LineEdit edit(
      [&] {
        for (uint32_t member : group.members) pending_[member].counts.clear();
      },
      [&](std::string* line) { return RaiseOnLine(group, matcher, line); });
  // A list that cannot be opened, a temporary file that cannot be created,
  // little disk space, a count that is no number (which stops only the
  // download that meets it, and shows the counters it raised before), a
  // failed write or rename: one by one tells each download's result.
  ReplaceMessages messages;
  messages.space = SpaceCheck::kAmple;
  messages.give_up = true;
  DirectReport report(ctx_);  // nothing is shown: a failure gives up
  UpdateEnd end = UpdateEnd::kGaveUp;
  Status s = UpdateList(ctx_, ListTarget{group.list_path, BackupPlan{}},
                        messages, edit, report, &end);
  if (end == UpdateEnd::kReplaced) {
    // The new list is in place; a directory that could not be flushed ends
    // the run after its counters are shown.
    for (uint32_t member : group.members) pending_[member].done = true;
    return s;
  }
  for (uint32_t member : group.members) pending_[member].counts.clear();
  return UpdateOneByOne(group);
}

Status DownloadBatch::UpdateOneByOne(Group& group) {
  for (uint32_t member : group.members) {
    Pending& download = pending_[member];
    download.recorded = std::make_unique<RecordedReport>();
    download.done = true;
    Status s = RaiseCounterInList(ctx_, lists_[download.list].path,
                                  download.download, download.recorded.get());
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DownloadBatch::ShowPending() {
  GatheredReport report(ctx_);
  for (const Pending& download : pending_) {
    if (!download.done) continue;
    Status s = download.recorded != nullptr
                   ? download.recorded->Replay(&report)
                   : ReportRaisedCounts(ctx_, download.download,
                                        download.counts, &report);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// ---------------------------------------------------------------------------
// With the activity log: a download's line is written before its list is
// replaced. The lists are read once to learn the counts, the lines of the
// batch are written in log order (the downloads of a list that one pass
// cannot tell are counted one by one at their place), and then each list is
// updated.

Status DownloadBatch::ShowThenApply() {
  for (Group& group : groups_) {
    // A list with one download is read and written once either way: it is
    // counted one by one at its place, which writes its line first too.
    if (group.members.size() < 2) {
      group.one_by_one = true;
      continue;
    }
    CountGroup(group);
  }

  GatheredReport report(ctx_);
  for (Pending& download : pending_) {
    Status s;
    if (download.list == kNone) {
      s = download.recorded->Replay(&report);
    } else if (Group& group = groups_[lists_[download.list].group];
               group.one_by_one) {
      report.Flush();
      DirectReport direct(ctx_);
      s = RaiseCounterInList(ctx_, lists_[download.list].path,
                             download.download, &direct);
    } else {
      s = ReportRaisedCounts(ctx_, download.download, download.counts, &report);
    }
    // A line that cannot be written ends the run before any list of the
    // batch is replaced.
    if (!s.ok()) return s;
  }
  report.Flush();

  for (Group& group : groups_) {
    if (group.one_by_one) continue;
    Status s = ApplyCountedGroup(group);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

void DownloadBatch::CountGroup(Group& group) {
  const std::string& path = group.list_path;
  std::unique_ptr<SequentialFile> list;
  // What the update would meet first: a list that cannot be opened, little
  // disk space, a temporary file that cannot be made. One by one says so
  // for each download.
  FileInfo info;
  group.one_by_one = true;
  if (!ctx_.env->GetFileInfo(path, &info).ok() ||
      !ctx_.env->NewSequentialFile(path, &list).ok()) {
    return;
  }
  const int64_t free = FreeDiskBytes(ctx_.env, path);
  const int64_t size = TextFileSize(list.get());
  if (!RoomFor(size, free)) return;
  {
    ListReplacer probe(ctx_.env, path, WithExtension(path, "$$$"));
    if (!probe.CreateTemp().ok()) return;
    probe.DiscardTemp();
  }

  const FileNameMatcher matcher = MatcherOf(group);
  LineReader reader(list.get());
  std::string line;
  int64_t written = 0;
  uint64_t lines = 0;
  bool whole = true;
  while (whole && reader.ReadLine(&line)) {
    whole = RaiseOnLine(group, matcher, &line);
    written += static_cast<int64_t>(line.size()) + 2;
    ++lines;
  }
  if (!whole || !reader.status().ok() ||
      !RoomFor(std::max(size, written), free)) {
    for (uint32_t member : group.members) pending_[member].counts.clear();
    return;
  }
  group.one_by_one = false;
  group.counted_lines = lines;
}

Status DownloadBatch::ApplyCountedGroup(Group& group) {
  // The counts are shown already; the lines are raised as they were counted.
  const FileNameMatcher matcher = MatcherOf(group);
  uint64_t lines = 0;
  LineEdit edit([&] { lines = 0; },
                [&](std::string* line) {
                  // Lines the board added since the counts were learnt are
                  // new files: none of this batch's downloads. A count that
                  // is no number (the list was changed meanwhile) leaves the
                  // list as it is.
                  return lines++ >= group.counted_lines ||
                         RaiseOnLine(group, matcher, line);
                });
  ReplaceMessages messages = CounterUpdateMessages(group.list_path);
  messages.space = SpaceCheck::kNone;
  DirectReport report(ctx_);
  return UpdateList(ctx_, ListTarget{group.list_path, BackupPlan{}}, messages,
                    edit, report);
}

// ---------------------------------------------------------------------------
// The pass over one line.

bool DownloadBatch::RaiseOnLine(const Group& group,
                                const FileNameMatcher& names,
                                std::string* line) {
  matches_.clear();
  names.Match(*line, &matches_);
  const size_t guard = names.max_length();
  for (uint32_t match : matches_) {
    const bool guarded = line->size() >= guard;
    if (guarded) head_.assign(*line, 0, guard);
    if (!RaiseFor(group.members[match], line)) return false;
    if (guarded && line->compare(0, guard, head_) == 0) continue;
    // The beginning of the line changed, so the names of later downloads
    // are compared with the line as it stands now.
    for (uint32_t next = match + 1; next < group.members.size(); ++next) {
      if (names.Begins(*line, next) && !RaiseFor(group.members[next], line)) {
        return false;
      }
    }
    return true;
  }
  return true;
}

bool DownloadBatch::RaiseFor(uint32_t member, std::string* line) {
  switch (RaiseCountOnLine(ctx_.options, line, &new_count_)) {
    case LineRaise::kNotANumber:
      return false;
    case LineRaise::kRaised:
      pending_[member].counts += new_count_;
      return true;
    case LineRaise::kNoCounter:
      return true;
  }
  return true;
}

void DownloadBatch::Clear() {
  pending_.clear();
  lists_.clear();
  groups_.clear();
  list_of_text_.clear();
  groups_of_file_.clear();
  missing_groups_.clear();
  list_texts_.clear();
  temp_texts_.clear();
}

}  // namespace taly
