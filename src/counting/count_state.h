// What TALY keeps between runs so that every download is counted once: how
// far each scanned log is counted (TALY.STA), and the intent journal of the
// batch being applied (TALY.JNL), which the next run completes when a run
// ends before its batch is settled. Both are small text files beside
// AREA.DAT; doc/formats.md describes them.
#ifndef TALY_COUNTING_COUNT_STATE_H_
#define TALY_COUNTING_COUNT_STATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "counting/raise_counter.h"
#include "platform/env.h"
#include "run/count_files.h"
#include "util/bracket_pair.h"
#include "util/status.h"

namespace taly {

// How far a log is counted: the downloads of its first `lines` lines after
// byte `offset` (a line boundary) and of everything before it. The log is
// the file with that device and inode at the path; another file there (a
// log rotated or replaced) is read by the markers instead.
struct LogPosition {
  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t offset = 0;
  uint64_t lines = 0;
  // A hash of the (up to) kTailBytes bytes in front of `offset`: a log
  // emptied and written anew in the same file is told apart by it.
  uint64_t tail_hash = 0;
};

inline constexpr size_t kTailBytes = 64;
// The hash LogPosition::tail_hash holds (FNV-1a, 64 bits).
uint64_t TailHash(std::string_view bytes);

// A download whose counter could not be raised for a cause of the host (a
// list that cannot be opened, written or replaced), left for a later run.
struct LeftDownload {
  std::string list_path;
  CountedDownload download;
  bool logged = false;  // its activity log line is written already
};

// A download of a journal as the texts kept elsewhere show it: a batch's
// plan gives its entries this way, with no copy of their texts. The texts
// stay where they are while the journal is written: two views of a list
// path (or of a caller's name) that begin at the same place and are of the
// same length show the same text.
struct DownloadView {
  // `list` below: the list is known by its path only.
  static constexpr uint32_t kByPath = UINT32_MAX;

  std::string_view list_path;
  std::string_view caller_name;
  std::string_view log_time;
  std::string_view file_name;
  bool is_bbs_download = true;
  bool logged = false;
  // The list's number where the giver of the views numbers its lists (below
  // the count of them it tells the journal), each path with one number:
  // the journal then looks the path up only the first time the number
  // comes up.
  uint32_t list = kByPath;
};

struct CountState {
  // The journal number of the last batch whose outcome is recorded here.
  uint64_t sequence = 0;
  std::vector<LogPosition> logs;
  std::vector<LeftDownload> left;

  const LogPosition* Find(const std::string& path) const;
  void Set(const LogPosition& position);
};

// A missing state file is an empty state.
Status LoadCountState(Env* env, CountState* state);
// Replaces the state file in one atomic step (temporary file, flush,
// rename, directory flush).
Status SaveCountState(Env* env, const CountState& state);

// The journal of one batch: written whole before the first list of the
// batch is replaced; records appended as the batch goes.
struct CountJournalData {
  uint64_t sequence = 0;
  // The downloads are those left by earlier runs (retried), not a scan's.
  bool from_left = false;
  BracketPair brackets;
  bool leading_zeros = false;
  bool keep_activity_log = false;
  // Where the log is counted once the batch is done (path empty: no log).
  LogPosition log;
  // The downloads, in log order; an empty list path is a console line only.
  std::vector<LeftDownload> entries;

  // Records appended while the batch goes: the identity a list gets when a
  // temporary file holding these entries' counts replaces it.
  struct Install {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::vector<uint32_t> entries;
  };
  std::vector<Install> installs;
  // Entries below this index have their activity log lines written.
  uint32_t shown = 0;
};

// False (and OK) when there is no journal.
Status LoadCountJournal(Env* env, CountJournalData* journal, bool* found);

// Writes the journal and records what becomes of its batch.
class CountJournal {
 public:
  explicit CountJournal(Env* env) : env_(env) {}
  CountJournal(const CountJournal&) = delete;
  CountJournal& operator=(const CountJournal&) = delete;

  // Writes the journal whole and durable (temporary file, flush, rename,
  // directory flush), ready for records.
  Status Begin(const CountJournalData& data);
  // The same with data.entries left aside: the `count` entries are given by
  // `entry` one at a time and written in pieces, so that a batch of a
  // hundred thousand downloads is never held whole as text.
  Status Begin(const CountJournalData& data, uint32_t count,
               const std::function<DownloadView(uint32_t)>& entry);
  // The same with the entries given in blocks: `fill(first, n, views)` sets
  // views[0] to views[n - 1] to the entries from `first` on (one call for
  // many entries). The views name their lists by numbers below `lists`, or
  // by path only.
  using FillViews =
      std::function<void(uint32_t first, uint32_t n, DownloadView* views)>;
  Status Begin(const CountJournalData& data, uint32_t count, uint32_t lists,
               const FillViews& fill);
  // Opens a journal found on disk for more records.
  Status Resume();
  // The entries that the next list replacement holds.
  void Applying(std::vector<uint32_t> entries) {
    applying_ = std::move(entries);
  }
  // Called before a temporary file is renamed over a list: records the
  // identity of the temporary file for the entries being applied, durably.
  Status Installing(const std::string& temp_path);
  // Records for several temporary files at once, each with its entries, with
  // one flush: what Installing() records for each, before any of them is
  // renamed over its list.
  // A temporary file for InstallingAll(): its name, its entries (kept by
  // the caller: a batch's lists hold all of its downloads), and its device
  // and inode where the caller knows them (else looked up by name).
  struct TempToInstall {
    std::string path;
    const std::vector<uint32_t>* entries = nullptr;
    bool identified = false;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  Status InstallingAll(const std::vector<TempToInstall>& temps);
  // The activity log lines of the entries below `count` are written.
  Status Shown(uint32_t count);
  // The batch's outcome is in the state file: the journal goes.
  Status End();

 private:
  Status Record(const std::string& line);
  // The "inst" record of the temporary file at temp_path, with its line end.
  // Its identity is looked up by name unless `known` gives it.
  Status InstallLine(const std::string& temp_path,
                     const std::vector<uint32_t>& entries, std::string* line,
                     const FileInfo* known = nullptr);

  Env* env_;
  std::unique_ptr<WritableFile> file_;
  std::vector<uint32_t> applying_;
};

}  // namespace taly

#endif  // TALY_COUNTING_COUNT_STATE_H_
