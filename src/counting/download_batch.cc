#include "counting/download_batch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "filelist/line_reader.h"
#include "filelist/list_replace.h"
#include "filelist/list_update.h"
#include "platform/file_query.h"
#include "run/stop_request.h"
#include "util/board_path.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// Lines at least this long go to the new list from where they were read,
// so that such a line is never held twice.
constexpr size_t kLongLine = 64 * 1024;

// A list edit made of functions: `as_read` tells a line that stays as it
// was read (most lines of a list name none of the batch's files), which
// then goes to the new list without a copy of its own; `edit` changes the
// others.
class LineEdit : public ListEdit {
 public:
  LineEdit(std::function<void()> begin, std::function<bool(std::string*)> edit,
           std::function<bool(std::string_view)> as_read)
      : begin_(std::move(begin)),
        edit_(std::move(edit)),
        as_read_(std::move(as_read)) {}
  void BeginRead() override { begin_(); }
  bool EditLine(std::string* line) override {
    return as_read_(*line) || edit_(line);
  }
  bool EditLineTo(std::string_view line, LineOutput* out) override {
    if (!as_read_(line)) return ListEdit::EditLineTo(line, out);
    out->Append(line);
    return true;
  }

 private:
  std::function<void()> begin_;
  std::function<bool(std::string*)> edit_;
  std::function<bool(std::string_view)> as_read_;
};

// On a terminal, how far the writing of a batch's lists is, once it has
// taken a moment: "Writing lists: 12 of 500" over the row the next line goes
// to. A catch-up of many downloads can write for seconds with nothing else
// to show; this says it is still at work. The console erases it before
// anything else is written, and nothing of it goes to a file or a pipe.
class ListProgress {
 public:
  // `what` names the work: "Writing lists".
  ListProgress(RunContext& ctx, std::string_view what, size_t total)
      : ctx_(ctx),
        what_(what),
        total_(total),
        start_ms_(ctx.env->MonotonicMilliseconds()) {}
  ~ListProgress() { ctx_.console.ClearProgress(); }
  ListProgress(const ListProgress&) = delete;
  ListProgress& operator=(const ListProgress&) = delete;

  // One list less to write here.
  void Drop() { --total_; }
  // One more list written.
  void Step() {
    ++done_;
    const int64_t now = ctx_.env->MonotonicMilliseconds();
    if (now - start_ms_ < kShowAfterMs ||
        (shown_ms_ >= 0 && now - shown_ms_ < kEveryMs && done_ < total_)) {
      return;
    }
    shown_ms_ = now;
    text_.assign(what_);
    text_.append(": ");
    text_.append(std::to_string(done_));
    text_.append(" of ");
    text_.append(std::to_string(total_));
    ctx_.console.ShowProgress(text_);
  }

 private:
  static constexpr int64_t kShowAfterMs = 500;
  static constexpr int64_t kEveryMs = 100;

  RunContext& ctx_;
  const std::string_view what_;
  size_t total_;
  const int64_t start_ms_;
  size_t done_ = 0;
  int64_t shown_ms_ = -1;
  std::string text_;
};

// Counted one by one, each download checks the free space anew, while the
// lists of the downloads before it grew. A batch that applies a list's
// downloads at once asks for kSpaceSlack more room, far beyond what a batch
// adds to its lists, so that no check one by one would have found too
// little; with less free space the list is counted one by one.
bool RoomFor(int64_t size, int64_t free) {
  return size >= 0 && size + kSpaceMargin + kSpaceSlack <= free;
}

}  // namespace

DownloadBatch::DownloadBatch(RunContext& ctx, std::string scanned_log,
                             CountingMode mode, size_t max_pending)
    : ctx_(ctx),
      scanned_log_(std::move(scanned_log)),
      max_pending_(max_pending),
      one_by_one_(mode == CountingMode::kOneByOne || ctx.options.Debug ||
                  ctx.options.Verbose ||
                  (ctx.options.KeepActivityLog && !ctx.log.is_open())),
      plan_(ctx.env),
      count_lines_(ctx) {}

void DownloadBatch::ExpectLogBytes(uint64_t bytes) {
  // Fewer bytes than any log line that makes a download or a console line.
  constexpr uint64_t kFewestBytesPerEntry = 16;
  if (one_by_one_) return;
  plan_.Reserve(static_cast<size_t>(
      std::min<uint64_t>(max_pending_, bytes / kFewestBytesPerEntry + 1)));
}

Status DownloadBatch::Load() {
  Status s = areas_.Load(ctx_);
  if (IsAreaDatMissing(s)) {
    ctx_.console.WriteLine(CantFindAreaSourceLine(ctx_.board));
  }
  if (!s.ok()) return s;
  loaded_ = true;
  for (const std::string& path : AreaSourceFiles(ctx_.board)) {
    plan_.AddScanFile(path);
  }
  plan_.AddScanFile(scanned_log_);
  if (ctx_.options.KeepActivityLog) plan_.AddScanFile(kActivityLogName);
  return Status::OK();
}

Status DownloadBatch::AddLookedUp(std::string_view logged_directory,
                                  const DownloadText& download) {
  const std::string_view caller_name = download.caller_name;
  const std::string_view log_time = download.log_time;
  const std::string_view file_name = download.file_name;
  const bool is_bbs_download = download.is_bbs_download;
  // The download's texts go into storage kept from one download to the
  // next: a catch-up scan adds a hundred thousand.
  // The directory with its separator: the index's lookup trims it in
  // place, counting one by one (seldom) takes it from directory_.
  auto with_separator =
      [logged_directory](std::string* directory) -> const std::string& {
    directory->assign(logged_directory);
    if (!EndsWithSeparator(*directory)) *directory += '\\';
    return *directory;
  };
  auto whole = [&](std::string_view name) -> const CountedDownload& {
    download_.caller_name = caller_name;
    download_.log_time = log_time;
    download_.file_name = name;
    download_.is_bbs_download = is_bbs_download;
    return download_;
  };
  if (one_by_one_) {
    return CountNow(whole(file_name), with_separator(&directory_));
  }
  // Every line begins with an empty name: such a download changes nothing.
  if (file_name.empty()) return Status::OK();
  DownloadText text = download;
  // AREA.DAT is read at the first lookup, where counting one by one would
  // first read it: a missing AREA.DAT ends the run at the same moment.
  if (!loaded_) {
    Status s = Load();
    if (!s.ok()) return s;
  }

  std::string& trimmed = trimmed_;
  std::string& name = name_;
  with_separator(&trimmed);
  name.assign(file_name);
  const std::string* list_path = nullptr;
  bool found = false;
  bool by_directory = false;
  Status s = areas_.Find(&trimmed, &name, &list_path, &found, &by_directory);
  if (!s.ok()) {
    // This line's download is not counted: the next run reads it again.
    Status flushed = FlushTo(lines_read_ - 1);
    return flushed.ok() ? s : flushed;
  }
  if (!found) {
    if (ctx_.options.MailerLogGiven) return Status::OK();
    std::string line = "Update error: " + trimmed + name;
    if (plan_.entries().empty()) {
      ctx_.console.WriteLine(line);
    } else {
      plan_.AddMessage(std::move(line));
    }
    return Status::OK();
  }

  // The downloads of one area share its list's path where the index keeps
  // it: the plan's list text for it is looked up once per batch.
  uint32_t list = BatchPlan::kNoList;
  auto planned = plan_lists_.find(list_path);
  if (planned != plan_lists_.end()) {
    list = planned->second;
    text.file_name = name;
    plan_.AddToList(list, text);
  } else {
    if (!plan_.AddDownload(*list_path, whole(name), &list)) {
      s = FlushTo(lines_read_ - 1);
      if (!s.ok()) return s;
      one_by_one_ = true;
      // Counted one by one, the download is looked up again from the
      // name the log gave.
      return CountNow(whole(file_name), with_separator(&directory_));
    }
    plan_lists_.emplace(list_path, list);
  }
  if (by_directory) plan_.KnowDirectory(logged_directory, list);
  if (plan_.entries().size() >= max_pending_) return Flush();
  return Status::OK();
}

Status DownloadBatch::Flush() { return FlushTo(lines_read_); }

Status DownloadBatch::Finish(const LogPosition& end) { return FlushAt(end); }

Status DownloadBatch::FlushTo(uint64_t lines) {
  LogPosition position = base_;
  position.lines += lines;
  return FlushAt(position);
}

Status DownloadBatch::FlushAt(const LogPosition& position) {
  outcomes_.clear();
  outcomes_.resize(plan_.entries().size());
  runs_.clear();
  runs_.resize(plan_.groups().size());
  CountJournal journal(ctx_.env);
  Status s;
  if (state_ != nullptr && !plan_.groups().empty()) {
    s = BeginJournal(position, {}, &journal);
  }
  if (s.ok()) {
    s = ctx_.options.KeepActivityLog ? ShowThenApply() : ApplyThenShow();
  }
  if (state_ != nullptr) s = Settle(position, &journal, s);
  DiscardPrepared();
  plan_.Clear();
  plan_lists_.clear();
  outcomes_.clear();
  more_counts_.clear();
  recorded_.clear();
  runs_.clear();
  return s;
}

Status DownloadBatch::CountNow(const CountedDownload& download,
                               const std::string& directory) {
  if (state_ == nullptr) {
    return RaiseCounter(ctx_, download.caller_name, download.log_time,
                        directory, download.file_name,
                        download.is_bbs_download);
  }
  if (download.file_name.empty()) return Status::OK();
  std::string list_path;
  bool found = false;
  CountedDownload counted = download;
  Status s = FindListOfDownload(ctx_, directory, &counted.file_name, &list_path,
                                &found);
  if (!s.ok() || !found) return s;
  LogPosition position = base_;
  position.lines += lines_read_;
  CountJournal journal(ctx_.env);
  s = BeginJournal(position,
                   {LeftDownload{list_path, counted, ctx_.log.is_open()}},
                   &journal);
  if (s.ok()) {
    Applying({0});
    DirectReport report(ctx_);
    bool left = false;
    bool shown = false;
    s = RaiseCounterInList(ctx_, list_path, counted, &report, &left, &shown);
    if (left) Left(counted, list_path, shown && ctx_.log.is_open());
  }
  return Settle(position, &journal, s);
}

// With the activity log, each entry of the journal is marked as logged: its
// line is written before its list is replaced, and a run that completes the
// batch cannot tell whether a line reached TALY.LOG before the run ended. A
// line is never written twice; one the ended run had not written yet stays
// missing.
Status DownloadBatch::BeginJournal(const LogPosition& position,
                                   std::vector<LeftDownload> entries,
                                   CountJournal* journal) {
  CountJournalData data;
  data.sequence = state_->sequence + 1;
  data.brackets = ctx_.options.Brackets;
  data.leading_zeros = ctx_.options.LeadingZeros;
  data.keep_activity_log = ctx_.options.KeepActivityLog;
  data.log = position;
  Status s;
  if (!entries.empty()) {
    data.entries = std::move(entries);
    s = journal->Begin(data);
  } else {
    // The batch's plan, written as it is read: the entries are never held
    // whole as text. The views name their lists by the plan's numbers of the
    // lists' texts, a console line by the number after them.
    const std::vector<BatchPlan::ListText>& lists = plan_.lists();
    const uint32_t no_list = static_cast<uint32_t>(lists.size());
    const bool logged = ctx_.log.is_open();
    s = journal->Begin(
        data, static_cast<uint32_t>(plan_.entries().size()), no_list + 1,
        [&](uint32_t first, uint32_t n, DownloadView* views) {
          const BatchPlan::Entry* entry = plan_.entries().data() + first;
          // The downloads of one call share their caller's text: it is
          // looked up where the caller changes.
          bool has_caller = false;
          uint32_t caller = 0;
          std::string_view caller_name;
          for (DownloadView* view = views; view < views + n; ++view, ++entry) {
            if (entry->list == BatchPlan::kNoList) {
              *view = DownloadView();
              view->list = no_list;
            } else {
              view->list_path = lists[entry->list].path;
              if (!has_caller || entry->caller != caller) {
                has_caller = true;
                caller = entry->caller;
                caller_name = plan_.caller_name(*entry);
              }
              view->caller_name = caller_name;
              view->file_name = plan_.file_name(*entry);
              view->log_time = plan_.log_time(*entry);
              view->is_bbs_download = entry->is_bbs_download;
              view->list = entry->list;
            }
            view->logged = logged;
          }
        });
  }
  if (!s.ok()) return s;
  journal_ = journal;
  ctx_.before_list_install = [journal](const std::string& temp_path) {
    return journal->Installing(temp_path);
  };
  return Status::OK();
}

Status DownloadBatch::Settle(const LogPosition& position, CountJournal* journal,
                             Status applied) {
  ctx_.before_list_install = nullptr;
  const bool journaled = journal_ != nullptr;
  journal_ = nullptr;
  std::vector<LeftDownload> left = std::move(left_);
  left_.clear();
  // A run that ends here leaves the journal: the next run completes the
  // batch from it.
  if (!applied.ok()) return applied;
  if (!left.empty()) ctx_.left_undone = true;
  if (journaled) ++state_->sequence;
  state_->Set(position);
  for (LeftDownload& l : left) state_->left.push_back(std::move(l));
  Status s = SaveCountState(ctx_.env, *state_);
  if (s.ok() && journaled) s = journal->End();
  if (!s.ok()) {
    return Status::EndRun(3, "cannot record the counts in " +
                                 std::string(kCountStateName) + ": " +
                                 s.message());
  }
  return Status::OK();
}

void DownloadBatch::Applying(std::vector<uint32_t> entries) {
  if (journal_ != nullptr) journal_->Applying(std::move(entries));
}

void DownloadBatch::Left(const CountedDownload& download,
                         const std::string& list_path, bool logged) {
  if (state_ != nullptr) left_.push_back({list_path, download, logged});
}

const FileNameMatcher& DownloadBatch::MatcherOf(const Group& group) {
  group_names_.clear();
  for (uint32_t member : group.members) {
    const std::string_view name = plan_.file_name(plan_.entries()[member]);
    // The names of a list's downloads lie scattered over the batch's text:
    // they are fetched all at once here, not one after another as the
    // matcher reads them.
    if (!name.empty()) {
      __builtin_prefetch(name.data());
      __builtin_prefetch(name.data() + name.size() - 1);
    }
    group_names_.push_back(name);
  }
  matcher_.Reset(group_names_);
  return matcher_;
}

void DownloadBatch::ClearCounts(const Group& group) {
  // A second count of one download on one list is rare: the table of them
  // is mostly empty and not looked into then.
  const bool more = !more_counts_.empty();
  for (uint32_t member : group.members) {
    outcomes_[member].first_count[0] = '\0';
    if (more) more_counts_.erase(member);
  }
}

std::string_view DownloadBatch::CountsOf(uint32_t i) {
  const Outcome& outcome = outcomes_[i];
  if (!outcome.counted()) return std::string_view();
  if (more_counts_.empty()) {
    return std::string_view(outcome.first_count, sizeof outcome.first_count);
  }
  auto more = more_counts_.find(i);
  if (more == more_counts_.end()) {
    return std::string_view(outcome.first_count, sizeof outcome.first_count);
  }
  counts_.assign(outcome.first_count, sizeof outcome.first_count);
  counts_ += more->second;
  return counts_;
}

DownloadText DownloadBatch::TextOf(const BatchPlan::Entry& entry) const {
  DownloadText text;
  text.caller_name = plan_.caller_name(entry);
  text.log_time = plan_.log_time(entry);
  text.file_name = plan_.file_name(entry);
  text.is_bbs_download = entry.is_bbs_download;
  return text;
}

// ---------------------------------------------------------------------------
// Without the activity log: the console is the only record, so each list is
// updated first (and counted one by one where one pass cannot tell), and the
// lines of the batch are shown after, in log order.

Status DownloadBatch::ApplyThenShow() {
  Status failure;
  {
    const std::vector<Group>& groups = plan_.groups();
    ListProgress progress(ctx_, "Writing lists", groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      // A stop between two lists leaves the journal: the next run completes
      // the batch.
      failure = StopRequested() ? StoppedOnRequest()
                                : UpdateGroup(groups[g], &runs_[g]);
      if (!failure.ok()) break;
      progress.Step();
    }
  }
  Status shown = ShowOutcomes();
  return failure.ok() ? shown : failure;
}

Status DownloadBatch::UpdateGroup(const Group& group, GroupRun* run) {
  const FileNameMatcher& matcher = MatcherOf(group);
  LineEdit edit(
      [&] { ClearCounts(group); },
      [&](std::string* line) { return RaiseOnLine(group, matcher, line); },
      [&](std::string_view line) { return !matcher.MayMatch(line); });
  // A list that cannot be opened, a temporary file that cannot be created,
  // little disk space, a count that is no number (which stops only the
  // download that meets it, and shows the counters it raised before), a
  // failed write or rename, a list the board keeps changing: one by one
  // tells each download's result.
  ReplaceMessages messages;
  messages.space = SpaceCheck::kAmple;
  messages.give_up = true;
  DirectReport report(ctx_);  // nothing is shown: a failure gives up
  UpdateEnd end = UpdateEnd::kGaveUp;
  Applying(group.members);
  Status s = UpdateList(ctx_, ListTarget{group.list_path, BackupPlan{}},
                        messages, edit, report, &end);
  if (end == UpdateEnd::kReplaced) {
    // The new list is in place; a directory that could not be flushed ends
    // the run after its counters are shown.
    run->replaced = true;
    return s;
  }
  ClearCounts(group);
  return UpdateOneByOne(group);
}

Status DownloadBatch::UpdateOneByOne(const Group& group) {
  for (uint32_t member : group.members) {
    const BatchPlan::Entry& entry = plan_.entries()[member];
    const CountedDownload download = plan_.download(entry);
    std::unique_ptr<RecordedReport>& recorded = recorded_[member];
    recorded = std::make_unique<RecordedReport>();
    Applying({member});
    const std::string& path = plan_.lists()[entry.list].path;
    bool left = false;
    Status s = RaiseCounterInList(ctx_, path, download, recorded.get(), &left);
    if (left) Left(download, path, false);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DownloadBatch::ShowOutcomes() {
  GatheredReport report(ctx_);
  for (size_t i = 0; i < outcomes_.size(); ++i) {
    const BatchPlan::Entry& entry = plan_.entries()[i];
    Status s;
    if (entry.list == BatchPlan::kNoList) {
      report.ConsoleLine(plan_.message(entry));
    } else if (runs_[plan_.lists()[entry.list].group].replaced) {
      s = count_lines_.ReportGathered(
          TextOf(entry), CountsOf(static_cast<uint32_t>(i)), &report);
    } else if (auto recorded = recorded_.find(static_cast<uint32_t>(i));
               recorded != recorded_.end()) {
      // Counted one by one, as far as the batch came.
      s = recorded->second->Replay(&report);
    }
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// ---------------------------------------------------------------------------
// With the activity log: a download's line is written before its list is
// replaced. Each list is read once, its new copy written, flushed and held
// ready while the counts are learnt; the lines of the batch are written in
// log order (the downloads of a list that one pass cannot tell are counted
// one by one at their place), and then the new lists are put in place.

Status DownloadBatch::ShowThenApply() {
  const std::vector<Group>& groups = plan_.groups();
  // Two names of one file (hard links) would each see the other's handle on
  // it as the board's: neither is held ready. Two lists of one directory
  // whose names differ only in their extension share the temporary file's
  // name: the one made first holds it, and the other's copy is made under
  // the next name (see ListReplacer::CreateTemp).
  std::map<std::pair<uint64_t, uint64_t>, size_t> files;
  std::vector<std::pair<uint64_t, uint64_t>> file_ids(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    // The plan looked each list up already: nothing is looked up again.
    if (!groups[g].found) continue;
    file_ids[g] = {groups[g].info.device, groups[g].info.inode};
    ++files[file_ids[g]];
  }
  size_t prepared = 0;
  // The new copies made before the lines; the lists counted one by one are
  // written at their downloads' lines.
  size_t to_prepare = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    to_prepare += groups[g].members.size() >= 2 && groups[g].found &&
                  files[file_ids[g]] == 1;
  }
  ListProgress progress(ctx_, "Writing lists",
                        std::min(to_prepare, kMaxPrepared));
  for (size_t g = 0; g < groups.size(); ++g) {
    // A list with one download is read and written once either way: it is
    // counted one by one at its place, which writes its line first too.
    if (groups[g].members.size() < 2) {
      runs_[g].one_by_one = true;
      continue;
    }
    if (prepared < kMaxPrepared && groups[g].found && files[file_ids[g]] == 1) {
      PrepareGroup(groups[g], &runs_[g]);
      if (runs_[g].prepared != nullptr) {
        ++prepared;
        progress.Step();
      } else {
        // Counted one by one at its downloads' lines, or updated after them.
        progress.Drop();
      }
    } else {
      CountGroup(groups[g], &runs_[g]);
    }
  }

  GatheredReport report(ctx_);
  for (size_t i = 0; i < outcomes_.size(); ++i) {
    const BatchPlan::Entry& entry = plan_.entries()[i];
    if (entry.list == BatchPlan::kNoList) {
      report.ConsoleLine(plan_.message(entry));
      continue;
    }
    // Each way has a status of its own, not one assigned from another: a
    // batch takes this step a hundred thousand times.
    if (!runs_[plan_.lists()[entry.list].group].one_by_one) {
      Status s = count_lines_.ReportGathered(
          TextOf(entry), CountsOf(static_cast<uint32_t>(i)), &report);
      // A line that cannot be written ends the run before any list of the
      // batch is replaced.
      if (!s.ok()) return s;
      continue;
    }
    report.Flush();
    DirectReport direct(ctx_);
    Applying({static_cast<uint32_t>(i)});
    const std::string& path = plan_.lists()[entry.list].path;
    const CountedDownload download = plan_.download(entry);
    bool left = false;
    bool shown = false;
    Status s = RaiseCounterInList(ctx_, path, download, &direct, &left, &shown);
    if (left) Left(download, path, shown && ctx_.log.is_open());
    if (!s.ok()) return s;
  }
  report.Flush();
  if (journal_ != nullptr) {
    Status s = journal_->Shown(static_cast<uint32_t>(outcomes_.size()));
    if (!s.ok()) return s;
  }

  if (prepared > 0) {
    // The lines reach the disk before any new list does, and the journal
    // knows every new list before the first is put in place: one flush each
    // for the whole batch.
    Status s = ctx_.log.Sync();
    if (!s.ok()) return s;
    if (journal_ != nullptr) {
      // Each temporary file's identity as its making learnt it.
      std::vector<CountJournal::TempToInstall> temps;
      for (size_t g = 0; g < groups.size(); ++g) {
        const ListReplacer* prepared = runs_[g].prepared.get();
        if (prepared == nullptr) continue;
        CountJournal::TempToInstall& temp = temps.emplace_back();
        temp.path = prepared->temp_path();
        temp.entries = &groups[g].members;
        temp.identified = prepared->temp_identified();
        temp.device = prepared->temp_info().device;
        temp.inode = prepared->temp_info().inode;
      }
      s = journal_->InstallingAll(temps);
      if (!s.ok()) return s;
    }
  }
  size_t to_replace = 0;
  for (const GroupRun& run : runs_) to_replace += !run.one_by_one;
  ListProgress replacing(ctx_, "Replacing lists", to_replace);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (runs_[g].one_by_one) continue;
    if (StopRequested()) return StoppedOnRequest();
    Status s = runs_[g].prepared != nullptr
                   ? InstallPrepared(groups[g], runs_[g].prepared.get())
                   : ApplyCountedGroup(groups[g], runs_[g]);
    runs_[g].prepared.reset();
    if (!s.ok()) return s;
    replacing.Step();
  }
  return Status::OK();
}

void DownloadBatch::PrepareGroup(const Group& group, GroupRun* run) {
  const std::string& path = group.list_path;
  // What the update would meet first: a list that cannot be opened, little
  // disk space, a temporary file that cannot be made. One by one says so
  // for each download.
  run->one_by_one = true;
  const FileNameMatcher& matcher = MatcherOf(group);
  for (int attempt = 0; attempt < kMaxListReadTries; ++attempt) {
    auto replacer = std::make_unique<ListReplacer>(ctx_.env, path,
                                                   WithExtension(path, "$$$"));
    replacer->set_board_files(&ctx_.board_files);
    // The plan's lookup serves the first reading; a list read again after
    // it changed is looked at anew.
    if (attempt == 0) replacer->set_looked_up(group.host, group.info);
    if (!replacer->OpenList().ok()) return;
    // The size noted at the opening; the free space is only compared here.
    const int64_t size = replacer->list_size();
    const int64_t free = ctx_.env->FreeDiskBytesFor(
        path, std::max<int64_t>(size, 0) + kSpaceMargin + kSpaceSlack);
    if (!RoomFor(size, free)) return;
    // A list whose temporary file's name another list's copy holds (two
    // lists of one directory whose names differ only in their extension)
    // is not held ready: it is updated after the lines, once that copy is
    // in place.
    replacer->set_refuse_held_name(true);
    if (!replacer->CreateTemp().ok()) {
      if (replacer->temp_held_elsewhere()) CountGroup(group, run);
      return;
    }

    ClearCounts(group);
    LineReader reader(replacer->list());
    std::string line;  // a line changed on its own
    std::string_view text;
    LineOutput* const out = replacer->line_output();
    int64_t written = 0;
    uint64_t lines = 0;
    bool whole = true;
    bool write_failed = false;
    bool in_buffer = false;  // the last line stayed in the copy's buffer
    while (whole) {
      if (in_buffer) {
        // Lines that begin with none of the downloads' names and end as the
        // copy's lines do go to it many at once, as they lie in the piece
        // read.
        const size_t before = out->size();
        const size_t passed = reader.PassLines(
            reader.first_line_end(),
            [quick = FileNameMatcher::QuickTest(matcher)](std::string_view t) {
              return t.size() < kLongLine && !quick.MayMatch(t);
            },
            out);
        if (passed > 0) {
          lines += passed;
          written += static_cast<int64_t>(out->size() - before);
          write_failed = !replacer->EndRun().ok();
          in_buffer = !write_failed;
        }
      }
      if (!reader.ReadLine(&text, &line)) break;
      const LineEnd line_end = reader.first_line_end();
      replacer->set_line_end(line_end);
      size_t size = text.size();
      // A copy that cannot be written still learns the counts: the list is
      // updated after the lines then, and says why it cannot be.
      if (!matcher.MayMatch(text)) {
        // Most lines of a list begin with none of its downloads' names:
        // such a line goes to the copy as it was read (a long one
        // straight from where it was read, never held twice).
        if (!write_failed && text.size() < kLongLine) {
          out->Append(text);
          in_buffer = replacer->EndLineInBuffer();
          if (!in_buffer) write_failed = !replacer->EndRun().ok();
        } else if (!write_failed) {
          write_failed = !replacer->WriteLine(text).ok();
          in_buffer = false;
        }
      } else {
        in_buffer = false;
        if (text.data() != line.data()) {
          line.clear();
          line.append(text);
        }
        whole = RaiseOnLine(group, matcher, &line);
        size = line.size();
        if (whole && !write_failed) {
          write_failed = !replacer->WriteLine(line).ok();
        }
      }
      written += static_cast<int64_t>(size + LineEndBytes(line_end).size());
      ++lines;
    }
    if (!whole || !reader.status().ok() ||
        !RoomFor(std::max(size, written), free)) {
      replacer->DiscardTemp();
      ClearCounts(group);
      return;
    }
    run->one_by_one = false;
    run->counted_lines = lines;
    replacer->CloseList();
    Status s = write_failed ? Status::Error(kDosDiskWriteError, "")
                            : replacer->FinishTemp(BackupPlan{});
    if (s.ok()) {
      run->prepared = std::move(replacer);
      return;
    }
    replacer->DiscardTemp();
    // A list the board changed while it was read is read again; any other
    // failure is met again, and said, when the list is updated after the
    // lines.
    if (write_failed || replacer->failed_step() != ReplaceStep::kListChanged) {
      return;
    }
    run->one_by_one = true;
  }
  // The board kept changing the list: the update after the lines tells.
  run->one_by_one = false;
}

Status DownloadBatch::InstallPrepared(const Group& group,
                                      ListReplacer* replacer) {
  const ReplaceMessages messages = CounterUpdateMessages(group.list_path);
  DirectReport report(ctx_);
  // The journal knows the new list already; the activity log's lines are
  // on disk.
  Status s;
  bool replaced = false;
  if (replacer->HeldOpenByOthers()) {
    // The board still has the list open and may be writing to it: it is not
    // replaced under the board, and the update is left for a later run.
    replacer->DiscardTemp();
    report.ConsoleLine(messages.cant_rename);
  } else {
    s = replacer->Install();
    if (!s.ok() && replacer->failed_step() == ReplaceStep::kRename) {
      // The list is as it was; the copy stays under its temporary name.
      report.ConsoleLine(messages.cant_rename);
      s = Status::OK();
    } else {
      replaced = true;
    }
  }
  if (!replaced) {
    // The lines are written already; the counts are not.
    for (uint32_t member : group.members) {
      Left(plan_.download(plan_.entries()[member]), group.list_path, true);
    }
  }
  return s;
}

void DownloadBatch::DiscardPrepared() {
  for (GroupRun& run : runs_) {
    if (run.prepared != nullptr) run.prepared->DiscardTemp();
    run.prepared.reset();
  }
}

void DownloadBatch::CountGroup(const Group& group, GroupRun* run) {
  const std::string& path = group.list_path;
  std::unique_ptr<SequentialFile> list;
  // What the update would meet first: a list that cannot be opened, little
  // disk space, a temporary file that cannot be made. One by one says so
  // for each download.
  FileInfo info;
  run->one_by_one = true;
  if (!ctx_.env->OpenWithInfo(path, &info, &list).ok() ||
      (list == nullptr && !ctx_.env->NewSequentialFile(path, &list).ok())) {
    return;
  }
  const int64_t size = TextFileSize(list.get());
  const int64_t free = ctx_.env->FreeDiskBytesFor(
      path, std::max<int64_t>(size, 0) + kSpaceMargin + kSpaceSlack);
  if (!RoomFor(size, free)) return;
  {
    ListReplacer probe(ctx_.env, path, WithExtension(path, "$$$"));
    probe.set_board_files(&ctx_.board_files);
    if (!probe.CreateTemp().ok()) return;
    probe.DiscardTemp();
  }

  const FileNameMatcher& matcher = MatcherOf(group);
  LineReader reader(list.get());
  std::string line;
  int64_t written = 0;
  uint64_t lines = 0;
  bool whole = true;
  while (whole && reader.ReadLine(&line)) {
    // Most lines of a list begin with none of its downloads' names.
    whole = !matcher.MayMatch(line) || RaiseOnLine(group, matcher, &line);
    written += static_cast<int64_t>(line.size()) + 2;
    ++lines;
  }
  if (!whole || !reader.status().ok() ||
      !RoomFor(std::max(size, written), free)) {
    ClearCounts(group);
    return;
  }
  run->one_by_one = false;
  run->counted_lines = lines;
}

Status DownloadBatch::ApplyCountedGroup(const Group& group,
                                        const GroupRun& run) {
  // The counts are shown already; the lines are raised as they were counted.
  const FileNameMatcher& matcher = MatcherOf(group);
  uint64_t lines = 0;
  LineEdit edit([&] { lines = 0; },
                [&](std::string* line) {
                  // A count that is no number (the list was changed meanwhile)
                  // leaves the list as it is.
                  ++lines;
                  return RaiseOnLine(group, matcher, line);
                },
                [&](std::string_view line) {
                  // Lines the board added since the counts were learnt are new
                  // files: none of this batch's downloads.
                  if (lines < run.counted_lines && matcher.MayMatch(line))
                    return false;
                  ++lines;
                  return true;
                });
  ReplaceMessages messages = CounterUpdateMessages(group.list_path);
  messages.space = SpaceCheck::kNone;
  DirectReport report(ctx_);
  UpdateEnd end = UpdateEnd::kLeft;
  Applying(group.members);
  Status s = UpdateList(ctx_, ListTarget{group.list_path, BackupPlan{}},
                        messages, edit, report, &end);
  if (end != UpdateEnd::kReplaced) {
    // The lines are written already; the counts are not.
    for (uint32_t member : group.members) {
      Left(plan_.download(plan_.entries()[member]), group.list_path, true);
    }
  }
  return s;
}

// ---------------------------------------------------------------------------
// The pass over one line.

bool DownloadBatch::RaiseFor(uint32_t member, std::string* line,
                             size_t* changed_from) {
  char count[4];
  switch (RaiseCountOnLine(ctx_.options, line, count, changed_from)) {
    case LineRaise::kNotANumber:
      return false;
    case LineRaise::kRaised: {
      Outcome& outcome = outcomes_[member];
      if (!outcome.counted()) {
        std::memcpy(outcome.first_count, count, sizeof outcome.first_count);
      } else {
        more_counts_[member].append(count, sizeof count);
      }
      return true;
    }
    case LineRaise::kNoCounter:
      return true;
  }
  return true;
}

bool DownloadBatch::RaiseOnLine(const Group& group,
                                const FileNameMatcher& names,
                                std::string* line) {
  matches_.clear();
  names.Match(*line, &matches_);
  const size_t guard = names.max_length();
  for (uint32_t match : matches_) {
    const bool guarded = line->size() >= guard;
    size_t changed_from = 0;
    if (!RaiseFor(group.members[match], line, &changed_from)) return false;
    // A raise that changed nothing of the line's first `guard` characters
    // (the counter field lies past the name) leaves it beginning with the
    // names it began with.
    if (guarded && changed_from >= guard) continue;
    // The beginning of the line may have changed, so the names of later
    // downloads are compared with the line as it stands now.
    for (uint32_t next = match + 1; next < group.members.size(); ++next) {
      if (names.Begins(*line, next) &&
          !RaiseFor(group.members[next], line, &changed_from)) {
        return false;
      }
    }
    return true;
  }
  return true;
}

}  // namespace taly
