#include "counting/count_recovery.h"

#include <map>
#include <string_view>
#include <vector>

#include "counting/count_state.h"
#include "counting/raise_counter.h"
#include "filelist/list_update.h"

namespace taly {
namespace {

// The run's console and activity log, but without the activity log lines
// that an earlier run wrote already.
class RedoReport : public DirectReport {
 public:
  RedoReport(RunContext& ctx, bool logged)
      : DirectReport(ctx), logged_(logged) {}
  Status LogLine(std::string_view line) override {
    return logged_ ? Status::OK() : DirectReport::LogLine(line);
  }

 private:
  bool logged_;
};

// Counts each entry that `done` does not mark, under the journal, and
// gives the downloads left again.
Status Redo(RunContext& ctx, const CountJournalData& data,
            const std::vector<bool>& done, const std::vector<bool>& logged,
            CountJournal* journal, std::vector<LeftDownload>* left) {
  // The counters look as the run that began the batch made them.
  const RunOptions saved = ctx.options;
  ctx.options.Brackets = data.brackets;
  ctx.options.LeadingZeros = data.leading_zeros;
  ctx.before_list_install = [journal](const std::string& temp_path) {
    return journal->Installing(temp_path);
  };
  Status s;
  for (uint32_t i = 0; i < data.entries.size() && s.ok(); ++i) {
    const LeftDownload& entry = data.entries[i];
    if (done[i] || entry.list_path.empty()) continue;
    journal->Applying({i});
    RedoReport report(ctx, logged[i] || !ctx.log.is_open());
    bool is_left = false;
    bool shown = false;
    s = RaiseCounterInList(ctx, entry.list_path, entry.download, &report,
                           &is_left, &shown);
    if (is_left) {
      left->push_back({entry.list_path, entry.download,
                       logged[i] || (shown && ctx.log.is_open())});
    }
  }
  ctx.before_list_install = nullptr;
  ctx.options.Brackets = saved.Brackets;
  ctx.options.LeadingZeros = saved.LeadingZeros;
  return s;
}

// Which entries of a journal found on disk are done: a list whose identity
// is the one recorded for a replacement holds the counts of that
// replacement and of every earlier one of the same list.
std::vector<bool> DoneEntries(Env* env, const CountJournalData& data) {
  std::vector<bool> done(data.entries.size(), false);
  std::map<std::string, FileInfo> lists;
  for (const LeftDownload& entry : data.entries) {
    if (entry.list_path.empty() || lists.count(entry.list_path) != 0) continue;
    // A list that is a symbolic link is replaced where it lives: the file
    // linked to carries the recorded identity.
    FileInfo info;
    if (!env->GetFileInfo(entry.list_path, &info).ok()) info = FileInfo();
    std::string target;
    if (info.is_symlink && env->ResolveLinks(entry.list_path, &target).ok() &&
        !env->GetFileInfo(target, &info).ok()) {
      info = FileInfo();
    }
    lists[entry.list_path] = info;
  }
  for (size_t k = data.installs.size(); k-- > 0;) {
    const CountJournalData::Install& install = data.installs[k];
    if (install.entries.empty()) continue;
    const std::string& path = data.entries[install.entries[0]].list_path;
    const FileInfo& now = lists[path];
    if (now.inode == 0 || now.device != install.device ||
        now.inode != install.inode) {
      continue;
    }
    for (size_t j = 0; j <= k; ++j) {
      for (uint32_t entry : data.installs[j].entries) {
        if (data.entries[entry].list_path == path) done[entry] = true;
      }
    }
  }
  return done;
}

// The entries whose activity log lines the run that began the batch wrote.
std::vector<bool> LoggedEntries(const CountJournalData& data) {
  std::vector<bool> logged(data.entries.size(), false);
  uint32_t shown = 0;
  if (data.keep_activity_log) {
    shown = data.shown;
    for (const CountJournalData::Install& install : data.installs) {
      for (uint32_t entry : install.entries) {
        shown = std::max(shown, entry + 1);
      }
    }
  }
  for (size_t i = 0; i < logged.size(); ++i) {
    logged[i] = i < shown || data.entries[i].logged;
  }
  return logged;
}

Status Record(RunContext& ctx, const CountState& state, CountJournal* journal) {
  Status s = SaveCountState(ctx.env, state);
  if (s.ok()) s = journal->End();
  if (!s.ok()) {
    return Status::EndRun(3, "cannot record the counts in " +
                                 std::string(kCountStateName) + ": " +
                                 s.message());
  }
  return Status::OK();
}

}  // namespace

Status CompleteEarlierCounting(RunContext& ctx, bool retry_left) {
  CountState state;
  Status s = LoadCountState(ctx.env, &state);
  if (!s.ok()) return s;
  CountJournalData data;
  bool found = false;
  s = LoadCountJournal(ctx.env, &data, &found);
  if (!s.ok()) return s;

  if (found && data.sequence <= state.sequence) {
    // Its outcome was recorded; only its removal was lost.
    CountJournal journal(ctx.env);
    s = journal.End();
    if (!s.ok()) return s;
  } else if (found) {
    CountJournal journal(ctx.env);
    s = journal.Resume();
    if (!s.ok()) return s;
    std::vector<LeftDownload> left;
    s = Redo(ctx, data, DoneEntries(ctx.env, data), LoggedEntries(data),
             &journal, &left);
    if (!s.ok()) return s;
    state.sequence = data.sequence;
    if (!data.log.path.empty()) state.Set(data.log);
    if (data.from_left) state.left.clear();
    for (LeftDownload& l : left) state.left.push_back(std::move(l));
    s = Record(ctx, state, &journal);
    if (!s.ok()) return s;
  }

  if (retry_left && !state.left.empty()) {
    CountJournalData retry;
    retry.sequence = state.sequence + 1;
    retry.from_left = true;
    retry.brackets = ctx.options.Brackets;
    retry.leading_zeros = ctx.options.LeadingZeros;
    retry.keep_activity_log = ctx.options.KeepActivityLog;
    retry.entries = state.left;
    CountJournal journal(ctx.env);
    s = journal.Begin(retry);
    if (!s.ok()) return s;
    std::vector<LeftDownload> left;
    std::vector<bool> logged(retry.entries.size());
    for (size_t i = 0; i < logged.size(); ++i) {
      logged[i] = retry.entries[i].logged;
    }
    s = Redo(ctx, retry, std::vector<bool>(retry.entries.size(), false), logged,
             &journal, &left);
    if (!s.ok()) return s;
    state.sequence = retry.sequence;
    state.left = std::move(left);
    s = Record(ctx, state, &journal);
    if (!s.ok()) return s;
  }
  if (!state.left.empty()) ctx.left_undone = true;
  return Status::OK();
}

}  // namespace taly
