// Counting downloads in batches must leave exactly what counting them one by
// one leaves. Random boards and logs (seeded) go through both paths on two
// identical copies of the board; every file of the board, the console and
// the run's result are compared byte for byte. TALY_DIFF_ROUNDS sets the
// number of random rounds (a few seconds' worth by default) and
// TALY_DIFF_SEED the first seed.
#include "counting/download_batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "counting/bbs_log_scan.h"
#include "counting/mailer_log_scan.h"
#include "counting/raise_counter.h"
#include "run/run_context.h"
#include "support/area_dat_writer.h"
#include "support/test_env.h"
#include "util/text_case.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A TestEnv for many rounds: nothing is flushed to the disk (a closed file
// is still whole for the next reader), and some operations fail every time
// they touch a chosen path, so that both paths meet the same failure.

class NoSyncFile : public WritableFile {
 public:
  NoSyncFile(std::unique_ptr<WritableFile> base, bool fail_sync)
      : base_(std::move(base)), fail_sync_(fail_sync) {}
  Status Append(std::string_view data) override { return base_->Append(data); }
  Status Sync() override {
    if (fail_sync_) return Status::Error(kDosDiskWriteError, "sync fails");
    return Status::OK();
  }
  Status Close() override { return base_->Close(); }

 private:
  std::unique_ptr<WritableFile> base_;
  bool fail_sync_;
};

struct PersistentFaults {
  std::string open;    // opening for reading fails
  std::string create;  // creating fails
  std::string sync;    // flushing a created file fails
  std::string rename;  // renaming from the path fails
};

bool Contains(const std::string& path, const std::string& part) {
  return !part.empty() && UpperText(path).find(part) != std::string::npos;
}

class BoardEnv : public TestEnv {
 public:
  BoardEnv(const std::string& directory, PersistentFaults faults)
      : TestEnv(directory), faults_(std::move(faults)) {}

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    if (Contains(path, faults_.open)) {
      return Status::Error(kDosAccessDenied, "open fails");
    }
    return TestEnv::NewSequentialFile(path, file);
  }
  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override {
    if (Contains(path, faults_.create)) {
      return Status::Error(kDosAccessDenied, "create fails");
    }
    std::unique_ptr<WritableFile> base;
    Status s = TestEnv::NewWritableFile(path, &base);
    if (!s.ok()) return s;
    *file = std::make_unique<NoSyncFile>(std::move(base),
                                         Contains(path, faults_.sync));
    return s;
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    if (Contains(from, faults_.rename)) {
      return Status::Error(kDosAccessDenied, "rename fails");
    }
    return TestEnv::RenameFile(from, to);
  }
  Status SyncDirectoryOf(const std::string&) override { return Status::OK(); }

 private:
  PersistentFaults faults_;
};

// Every entry under root: file bytes, directories, link targets.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).string();
    if (e.is_symlink()) {
      std::string target = fs::read_symlink(e.path()).string();
      if (target.rfind(root, 0) == 0) target = target.substr(root.size());
      tree[relative] = "link to " + target;
    } else if (e.is_directory()) {
      tree[relative] = "directory";
    } else {
      std::FILE* f = std::fopen(e.path().c_str(), "rb");
      std::string data;
      char buffer[4096];
      size_t n;
      while (f != nullptr &&
             (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        data.append(buffer, n);
      }
      if (f != nullptr) std::fclose(f);
      tree[relative] = data;
    }
  }
  return tree;
}

// ---------------------------------------------------------------------------
// Random boards.

struct Board {
  std::vector<TestArea> areas;
  std::map<std::string, std::string> files;  // relative host path -> bytes
  std::vector<std::pair<std::string, std::string>> hard_links;  // from, to
  std::vector<std::pair<std::string, std::string>> symlinks;    // link, target
  std::vector<std::string> directories;
  RunOptions options;
  bool mailer = false;            // an FD log instead of the board's log
  bool open_activity_log = true;  // with /f: open TALY.LOG as the run does
  std::optional<int64_t> free;
  PersistentFaults faults;
  std::vector<std::string> downloads;  // for rounds without a log: paths
  size_t max_pending = DownloadBatch::kMaxPending;
};

class BoardMaker {
 public:
  explicit BoardMaker(uint32_t seed) : rng_(seed) {}

  Board Make(bool direct) {
    Board b;
    messy_ = Chance(0.3);
    RunOptions& o = b.options;
    o.KeepActivityLog = Chance(0.5);
    o.LeadingZeros = Chance(0.3);
    if (Chance(0.2)) {
      const BracketPair pairs[] = {{'[', ']'}, {'{', '}'}, {'<', '>'}};
      o.Brackets = pairs[Below(3)];
    }
    pair_ = o.Brackets;
    b.mailer = !direct && Chance(0.3);
    o.MailerLogGiven = b.mailer || Chance(0.2);
    if (b.mailer) {
      o.Mailer = MailerKind::FD;
      o.MailerLogPath = "FD.LOG";
    }
    o.CountBbsDownloads = !b.mailer;
    if (o.KeepActivityLog && Chance(0.05)) b.open_activity_log = false;
    const int free_kind = Below(10);
    if (free_kind == 0) b.free = 150 + Below(400);  // shortages
    if (free_kind == 1) b.free = 4 << 20;           // enough, but little
    if (direct) b.max_pending = 1 + Below(6);

    MakeAreas(&b);
    MakeLog(&b, direct);
    return b;
  }

 private:
  bool Chance(double p) {
    return std::uniform_real_distribution<>(0, 1)(rng_) < p;
  }
  int Below(int n) { return std::uniform_int_distribution<>(0, n - 1)(rng_); }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<int>(v.size()))];
  }

  std::string VaryCase(std::string text) {
    if (Chance(0.7)) return text;
    for (char& c : text) {
      if (Chance(0.5)) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return text;
  }

  // Names that begin alike, differ in case only, hold brackets, or use
  // code page 437 letters whose case the table maps.
  const std::vector<std::string> kNames = {"FOO.ZIP",
                                           "FOO.ZIPX",
                                           "FOOBAR.ARJ",
                                           "BAR.ARC",
                                           "A(1).ZIP",
                                           "GAME",
                                           "GAME.EXE",
                                           "X",
                                           "README.TXT",
                                           "\x8e"
                                           "PFEL.ZIP",
                                           "\x84"
                                           "pfel.zip",
                                           "TOOL.LZH",
                                           "(   3"};

  std::string Count() {
    std::vector<std::string> counts = {"   3", "  12", "0007", "9999", "9998",
                                       "    ", "   0", "  1 ", "0"};
    if (messy_) {
      counts.push_back("abcd");
      counts.push_back("12x4");
    }
    return Pick(counts);
  }

  std::string Field(bool in_force = true) {
    BracketPair p = pair_;
    if (!in_force)
      p = Chance(0.5) ? BracketPair{'[', ']'} : BracketPair{'(', ')'};
    const std::string count = Count();
    // "0": the line ends inside the field.
    if (count == "0") return std::string(1, p.open) + "  7";
    return std::string(1, p.open) + count + std::string(1, p.close);
  }

  std::string ListLine() {
    const std::string name = VaryCase(Pick(kNames));
    switch (Below(14)) {
      case 0:
      case 1:
      case 2:
        return name + " " + Field() + " Description";
      case 3:
        return name + std::string(1 + Below(12), ' ') + Field() + " Padded";
      case 4:
        return name + " Without a counter";
      case 5:
        return name;
      case 6:
        return name + "   ";
      case 7:
        return name + " /b Flagged " + Field();
      case 8:
        return name + " " + Field(false) + " Other style";
      case 9:
        return name + " Game " + std::string(1, pair_.open) + "new" +
               std::string(1, pair_.close) + " beta";
      case 10:
        return Pick(std::vector<std::string>{" continued description",
                                             "-----------", "", "\x08X"});
      case 11:
        return name + " " + Field() + " " + std::string(300, 'd');
      case 12:
        return std::string(1, pair_.open) + "   3" +
               std::string(1, pair_.close) + " " + name;
      default:
        return name + "\t" + Field() + " Tab";
    }
  }

  std::string ListText() {
    std::string text;
    const int lines = Below(12);
    for (int i = 0; i < lines; ++i) {
      text += ListLine();
      const int end = Below(40);
      text += end == 0 ? "\n" : end == 1 ? "\r" : "\r\n";
    }
    if (Chance(0.1) && !text.empty()) text.resize(text.size() - 2);
    if (Chance(0.05))
      text +=
          "\x1a"
          "junk after the end\r\n";
    return text;
  }

  void MakeAreas(Board* b) {
    const int count = 1 + Below(5);
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      const std::string dir = "C:\\FILES\\A" + n + "\\";
      dirs_.push_back(dir);
      TestArea area{n, Chance(0.2) ? VaryCase(dir) : dir, "", "Area " + n};
      std::string host;
      switch (Below(5)) {
        case 0:
          area.list_path = "D:\\LISTS\\AREA" + n + ".LST";
          host = "d/LISTS/AREA" + n + ".LST";
          break;
        case 1:
          area.list_path = "D:\\LISTS\\AREA" + n;
          host = "d/LISTS/AREA" + n;
          break;
        default:
          host = "c/FILES/A" + n + "/FILES.BBS";
          break;
      }
      b->areas.push_back(area);
      if (!Chance(0.05)) b->files[host] = ListText();  // else: no list
      hosts_.push_back(host);
      lists_.push_back(area.list_path.empty() ? dir + "FILES.BBS"
                                              : area.list_path);
    }
    // At most one special arrangement per board.
    const std::string& host = hosts_[0];
    const std::string& list = lists_[0];
    const size_t dot = host.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > host.rfind('/');
    const std::string temp_host =
        (has_ext ? host.substr(0, dot) : host) + ".$$$";
    const std::string upper_temp = UpperText(
        has_ext ? list.substr(0, list.rfind('.')) + ".$$$" : list + ".$$$");
    const std::string extra_dir = "C:\\FILES\\X\\";
    switch (Below(24)) {
      case 0:  // a second area with the same download directory
        b->areas.push_back({"9", dirs_[0], "D:\\LISTS\\SECOND.LST", ""});
        b->files["d/LISTS/SECOND.LST"] = ListText();
        break;
      case 1:  // two areas, one list named in two cases
        b->areas.push_back({"9", extra_dir, "d:\\lists\\shared.lst", ""});
        b->areas.push_back(
            {"10", "C:\\FILES\\Y\\", "D:\\LISTS\\SHARED.LST", ""});
        b->files["d/LISTS/SHARED.LST"] = ListText();
        dirs_.push_back(extra_dir);
        dirs_.push_back("C:\\FILES\\Y\\");
        break;
      case 2:  // a second name of the first list
        if (b->files.count(host) == 0) break;
        b->areas.push_back({"9", extra_dir, "D:\\LISTS\\LINKED.LST", ""});
        b->hard_links.push_back({host, "d/LISTS/LINKED.LST"});
        dirs_.push_back(extra_dir);
        break;
      case 3:  // a symbolic link to the first list
        b->areas.push_back({"9", extra_dir, "D:\\LISTS\\SYM.LST", ""});
        b->symlinks.push_back({"d/LISTS/SYM.LST", host});
        dirs_.push_back(extra_dir);
        break;
      case 4:  // a list that is the first list's temporary file
        if (!has_ext) break;
        b->areas.push_back({"9", extra_dir, upper_temp, ""});
        b->files[temp_host] = ListText();
        dirs_.push_back(extra_dir);
        break;
      case 5:  // a directory where the temporary file goes
        b->directories.push_back(temp_host);
        break;
      case 6:  // the scanned log is a list
        b->areas.push_back({"9", extra_dir, "C:\\LOGS\\MAX.LOG", ""});
        b->options.BbsLogPath = "C:\\LOGS\\MAX.LOG";
        dirs_.push_back(extra_dir);
        break;
      case 7:  // AREA.DAT or TALY.LOG under another name is a list
        b->areas.push_back({"9", extra_dir, "D:\\LISTS\\SYSTEM.LST", ""});
        b->hard_links.push_back(
            {Chance(0.5) ? "AREA.DAT" : "TALY.LOG", "d/LISTS/SYSTEM.LST"});
        if (b->files.count("TALY.LOG") == 0) {
          b->files["TALY.LOG"] =
              "TALY Vers. 1.037 Log  Created 14 Dec 22:20:00\r\n"
              "FOO.ZIP (   1) a line of the log\r\n";
        }
        dirs_.push_back(extra_dir);
        break;
      case 8:
        b->faults.open = UpperText(host.substr(host.rfind('/') + 1));
        break;
      case 9:
        b->faults.create =
            UpperText(temp_host.substr(temp_host.rfind('/') + 1));
        break;
      // With the activity log, a temporary file that could be made but not
      // flushed or renamed is reported once, after the lines of the batch
      // (see WithTheActivityLogLinesComeBeforeTheListIsReplaced), not after
      // each download's.
      case 10:
        if (b->options.KeepActivityLog) break;
        b->faults.sync = UpperText(temp_host.substr(temp_host.rfind('/') + 1));
        break;
      case 11:
        if (b->options.KeepActivityLog) break;
        b->faults.rename =
            UpperText(temp_host.substr(temp_host.rfind('/') + 1));
        break;
      case 12:  // an area in the drive's root
        b->areas.push_back({"9", "C:\\", "", "Root"});
        b->files["c/FILES.BBS"] = ListText();
        dirs_.push_back("C:\\");
        break;
      default:
        break;
    }
  }

  std::string DownloadPath() {
    std::string dir;
    const int kind = Below(20);
    if (kind == 0) {
      dir = "C:\\FILES\\NONE\\";
    } else if (kind == 1) {
      dir = "C:\\FILES\\A1\\SUB\\";
    } else {
      dir = VaryCase(Pick(dirs_));
    }
    const int name = Below(30);
    if (name == 0) return dir;  // no file name
    if (name == 1) return dir + "MAIL.QWK";
    if (name == 2) return dir + "NEW.ZIP";
    return dir + VaryCase(Pick(kNames));
  }

  void MakeLog(Board* b, bool direct) {
    const int downloads = 1 + Below(40);
    std::string log;
    if (Chance(0.3)) {
      log += b->mailer ? "\r\n+ 22:20:00  TALY Begin Vers. 1.037\r\n\r\n"
                       : "+ 14 Dec 22:20:00 TALY Begin Vers. 1.037\r\n\r\n";
    }
    for (int i = 0; i < downloads; ++i) {
      const std::string path = DownloadPath();
      if (direct) {
        b->downloads.push_back(path);
        continue;
      }
      const std::string second = std::to_string(10 + i % 50);
      if (b->mailer) {
        log += "* 02:14:" + second + "  Sent " + path + "; 1234b, 1 sec\r\n";
        continue;
      }
      const int other = Below(10);
      if (other == 0) {
        log += "+ 15 Dec 04:39:00 MAX  Caller" + std::to_string(i) +
               " Smith calling (2400 baud)\r\n";
      } else if (other == 1) {
        log += "! 15 Dec 04:39:30 MAX  Err: transfer aborted\r\n";
      }
      log += "= 15 Dec 04:40:" + second + " MAX  DL-Z " + path + "\r\n";
    }
    if (b->mailer) {
      b->files["FD.LOG"] = log;
    } else {
      const std::string& path = b->options.BbsLogPath;
      b->files[path == "MAX.LOG" ? "MAX.LOG" : "c/LOGS/MAX.LOG"] = log;
    }
  }

  std::mt19937 rng_;
  bool messy_ = false;
  BracketPair pair_;
  std::vector<std::string> dirs_;
  std::vector<std::string> hosts_;
  std::vector<std::string> lists_;
};

// ---------------------------------------------------------------------------
// One path over one copy of the board.

struct Outcome {
  bool ok = true;
  int exit_status = 0;
  std::string console;
  std::map<std::string, std::string> tree;
};

void WriteBoard(const Board& b, TestEnv& env) {
  env.WriteHostFile("AREA.DAT", MakeAreaDat(b.areas));
  for (const auto& [path, data] : b.files) env.WriteHostFile(path, data);
  for (const std::string& dir : b.directories) {
    fs::create_directories(env.HostPath(dir));
  }
  for (const auto& [from, to] : b.hard_links) {
    fs::create_directories(fs::path(env.HostPath(to)).parent_path());
    if (!fs::exists(env.HostPath(from))) env.WriteHostFile(from, "");
    fs::create_hard_link(env.HostPath(from), env.HostPath(to));
  }
  for (const auto& [link, target] : b.symlinks) {
    fs::create_directories(fs::path(env.HostPath(link)).parent_path());
    fs::create_symlink(env.HostPath(target), env.HostPath(link));
  }
}

Outcome RunPath(const Board& b, CountingMode mode,
                TestEnv::OperationHook hook = nullptr) {
  TempDir dir;
  BoardEnv env(dir.path(), b.faults);
  env.set_now({2026, 12, 15, 4, 42, 13, 0});
  if (hook) env.set_operation_hook(std::move(hook));
  if (b.free.has_value()) env.set_free_bytes(b.free);
  WriteBoard(b, env);

  RunContext ctx(&env);
  ctx.options = b.options;
  Outcome out;
  if (b.options.KeepActivityLog && b.open_activity_log) {
    EXPECT_TRUE(ctx.log.Open(&env, &ctx.console).ok());
  }
  Status s;
  if (!b.downloads.empty()) {
    // Straight to the batch (small batches) or to RaiseCounter.
    DownloadBatch batch(ctx, "MAX.LOG", CountingMode::kBatched, b.max_pending);
    for (size_t i = 0; i < b.downloads.size() && s.ok(); ++i) {
      const std::string& path = b.downloads[i];
      const size_t cut = path.rfind('\\') + 1;
      const std::string directory = path.substr(0, cut);
      const std::string name = path.substr(cut);
      const std::string caller = " Caller " + std::to_string(i % 3);
      const std::string time = "15 Dec 04:40:" + std::to_string(10 + i);
      s = mode == CountingMode::kBatched
              ? batch.Add(caller, time, directory, name, i % 4 != 0)
              : RaiseCounter(ctx, caller, time, directory, name, i % 4 != 0);
    }
    if (s.ok() && mode == CountingMode::kBatched) s = batch.Flush();
  } else if (b.mailer) {
    s = ScanMailerLog(ctx, mode);
  } else {
    s = ScanBbsLog(ctx, mode);
  }
  (void)ctx.log.Close();
  out.ok = s.ok();
  out.exit_status = s.ok() ? 0 : s.exit_status();
  out.console = env.console();
  out.tree = Tree(dir.path());
  return out;
}

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The count state or journal without what differs between two boards
// counted alike: the journal numbers (one by one, each download has its own)
// and the device and inode numbers of files.
std::string Comparable(const std::string& state) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = state.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = state.substr(start, end - start);
    if (line.starts_with("seq\t")) continue;
    if (line.starts_with("log\t") || line.starts_with("inst\t")) {
      const size_t tag_end = line.find('\t');
      const size_t inode_end =
          line.find('\t', line.find('\t', tag_end + 1) + 1);
      line = line.substr(0, tag_end) +
             (inode_end == std::string::npos ? "" : line.substr(inode_end));
    }
    lines.push_back(line);
  }
  // Left downloads are listed by list in a batch, in log order one by one.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void ExpectSameOutcome(const Outcome& batched, const Outcome& one_by_one) {
  EXPECT_EQ(batched.ok, one_by_one.ok);
  EXPECT_EQ(batched.exit_status, one_by_one.exit_status);
  EXPECT_EQ(batched.console, one_by_one.console);
  for (const auto& [path, data] : one_by_one.tree) {
    auto it = batched.tree.find(path);
    if (it == batched.tree.end()) {
      ADD_FAILURE() << path << " is missing after the batch";
      continue;
    }
    if (path.ends_with("TALY.STA") || path.ends_with("TALY.JNL")) {
      EXPECT_EQ(Comparable(it->second), Comparable(data));
      continue;
    }
    EXPECT_EQ(it->second, data) << path;
  }
  for (const auto& [path, data] : batched.tree) {
    if (one_by_one.tree.count(path) == 0) {
      ADD_FAILURE() << path << " is left only by the batch";
    }
  }
}

TEST(DownloadBatchDifferentialTest, RandomBoardsGiveTheSameBytesBothWays) {
  const int rounds = EnvNumber("TALY_DIFF_ROUNDS", 100);
  const uint32_t first = static_cast<uint32_t>(EnvNumber("TALY_DIFF_SEED", 1));
  for (int round = 0; round < rounds; ++round) {
    const uint32_t seed = first + static_cast<uint32_t>(round);
    const bool direct = seed % 4 == 3;
    const Board board = BoardMaker(seed).Make(direct);
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 (direct ? " (batch called directly)" : ""));
    const Outcome one_by_one = RunPath(board, CountingMode::kOneByOne);
    const Outcome batched = RunPath(board, CountingMode::kBatched);
    ExpectSameOutcome(batched, one_by_one);
    if (HasFailure()) break;
  }
}

// A download the batch cannot plan (its list is a symbolic link) is counted
// one by one from there on, looked up again from the name the log gave: a
// glued download path ("C:\\FILES\\G" for "C:\\FILES\\GFOO.ZIP") gives
// the same list and the same name as it does from the start one by one.
TEST(DownloadBatchDifferentialTest, GluedPathToALinkedListBothWays) {
  Board board;
  board.areas = {{"1", "C:\\FILES\\UTIL\\", "", "Util"},
                 {"2", "C:\\FILES\\G", "D:\\LISTS\\SYM.LST", "Glued"}};
  board.files = {{"c/FILES/UTIL/FILES.BBS", "FOO.ZIP (   4) Tool\r\n"},
                 {"d/LISTS/REAL.LST", "FOO.ZIP (   7) Game\r\n"}};
  board.symlinks = {{"d/LISTS/SYM.LST", "d/LISTS/REAL.LST"}};
  board.options.KeepActivityLog = true;
  for (bool logged : {false, true}) {
    board.options.KeepActivityLog = logged;
    for (const std::vector<std::string>& downloads :
         {std::vector<std::string>{"C:\\FILES\\GFOO.ZIP",
                                   "C:\\FILES\\UTIL\\FOO.ZIP"},
          std::vector<std::string>{"C:\\FILES\\UTIL\\FOO.ZIP",
                                   "C:\\FILES\\GFOO.ZIP",
                                   "C:\\FILES\\GFOO.ZIP"}}) {
      board.downloads = downloads;
      const Outcome one_by_one = RunPath(board, CountingMode::kOneByOne);
      const Outcome batched = RunPath(board, CountingMode::kBatched);
      ExpectSameOutcome(batched, one_by_one);
      EXPECT_NE(one_by_one.console.find("FOO.ZIP (   8)"), std::string::npos)
          << one_by_one.console;
    }
  }
}

// ---------------------------------------------------------------------------
// What the batch saves, and what it must keep.

class DownloadBatchTest : public ::testing::Test {
 protected:
  DownloadBatchTest() {
    env_.set_now({2026, 12, 15, 4, 42, 13, 0});
    env_.WriteHostFile("AREA.DAT",
                       MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Util"},
                                    {"2", "C:\\FILES\\GAMES\\", "", "Games"},
                                    {"3", "C:\\FILES\\TEXT\\", "", "Text"}}));
    env_.WriteHostFile(kUtil, "FOO.ZIP (   4) Tool\r\n");
    env_.WriteHostFile(kGames, "TETRIS.ZIP (  12) Blocks\r\n");
    env_.WriteHostFile(kText, "FAQ.TXT (   0) Questions\r\n");
  }

  // Counts the openings for reading of each file whose path holds `part`.
  int Opened(const std::string& part) const {
    int n = 0;
    for (const std::string& path : opened_)
      n += path.find(part) != std::string::npos;
    return n;
  }
  void RecordOpenings() {
    env_.set_operation_hook([this](EnvOp op, const std::string& path) {
      if (op == EnvOp::kOpenRead) opened_.push_back(path);
    });
  }

  static constexpr char kUtil[] = "c/FILES/UTIL/FILES.BBS";
  static constexpr char kGames[] = "c/FILES/GAMES/FILES.BBS";
  static constexpr char kText[] = "c/FILES/TEXT/FILES.BBS";

  TempDir dir_;
  TestEnv env_{dir_.path()};
  std::vector<std::string> opened_;
};

TEST_F(DownloadBatchTest, AScanReadsAreaDatOnceAndEachListOnce) {
  std::string log;
  const char* paths[] = {"C:\\FILES\\UTIL\\FOO.ZIP",
                         "C:\\FILES\\GAMES\\TETRIS.ZIP",
                         "C:\\FILES\\TEXT\\FAQ.TXT"};
  for (int i = 0; i < 30; ++i) {
    log += std::string("= 15 Dec 04:40:00 MAX  DL-Z ") + paths[i % 3] + "\r\n";
  }
  env_.WriteHostFile("MAX.LOG", log);
  RecordOpenings();
  RunContext ctx(&env_);
  ASSERT_TRUE(ScanBbsLog(ctx).ok());
  EXPECT_EQ(Opened("AREA.DAT"), 1);
  EXPECT_EQ(Opened("UTIL"), 1);
  EXPECT_EQ(Opened("GAMES"), 1);
  EXPECT_EQ(Opened("TEXT"), 1);
  EXPECT_EQ(env_.ReadHostFile(kUtil), "FOO.ZIP (  14) Tool\r\n");
  EXPECT_EQ(env_.ReadHostFile(kGames), "TETRIS.ZIP (  22) Blocks\r\n");
  EXPECT_EQ(env_.ReadHostFile(kText), "FAQ.TXT (  10) Questions\r\n");
  // The console in log order, each count as it was after its download.
  const std::string console = env_.console();
  EXPECT_NE(console.find(" Updating: ........ FOO.ZIP (   5)\n"
                         " Updating: ..... TETRIS.ZIP (  13)\n"
                         " Updating: ........ FAQ.TXT (   1)\n"
                         " Updating: ........ FOO.ZIP (   6)\n"),
            std::string::npos)
      << console;
}

// On a terminal, a batch whose lists take a while to write says how far it
// is, on the row the next line goes to, erased before that line; into a
// file or a pipe, nothing of it.
struct ProgressCase {
  bool terminal;
  bool keep_log;                   // /f: new copies, the lines, the lists
  std::vector<std::string> shown;  // the last progress of each phase
};

class ListProgressTest : public DownloadBatchTest,
                         public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ListProgressTest, ShownOnATerminalOnly) {
  const ProgressCase& c = GetParam();
  std::string log;
  const char* paths[] = {"C:\\FILES\\UTIL\\FOO.ZIP",
                         "C:\\FILES\\GAMES\\TETRIS.ZIP",
                         "C:\\FILES\\TEXT\\FAQ.TXT"};
  for (int i = 0; i < 6; ++i) {
    log += std::string("= 15 Dec 04:40:00 MAX  DL-Z ") + paths[i % 3] + "\r\n";
  }
  env_.WriteHostFile("MAX.LOG", log);
  env_.set_terminal(c.terminal);
  // Each list takes 400 ms to open, and each rename as long.
  int64_t clock = 0;
  env_.set_operation_hook([&](EnvOp op, const std::string&) {
    if (op == EnvOp::kOpenRead || op == EnvOp::kRename) {
      env_.set_monotonic_ms(clock += 400);
    }
  });
  RunContext ctx(&env_);
  ctx.options.KeepActivityLog = c.keep_log;
  if (c.keep_log) {
    ASSERT_TRUE(ctx.log.Open(&env_, &ctx.console).ok());
  }
  ASSERT_TRUE(ScanBbsLog(ctx).ok());
  if (c.keep_log) {
    ASSERT_TRUE(ctx.log.Close().ok());
  }
  env_.set_operation_hook(nullptr);

  const std::string console = env_.console();
  // Drawn at the row's start and erased the same way.
  size_t at = 0;
  for (const std::string& shown : c.shown) {
    at = console.find("\r" + shown + "\x1b[K\r\x1b[K", at);
    EXPECT_NE(at, std::string::npos) << shown << "\n" << console;
  }
  const size_t first_line = console.find(" Updating: ");
  if (c.terminal && c.keep_log) {
    EXPECT_LT(console.find("Writing lists: "), first_line);
    EXPECT_GT(console.find("Replacing lists: "), console.rfind(" Updating: "));
  } else if (c.terminal) {
    EXPECT_LT(console.rfind("Writing lists: "), first_line);
  }
  // Without the progress, the console is what it would have been.
  std::string plain = console;
  for (size_t p; (p = plain.find('\r')) != std::string::npos;) {
    plain.erase(p, plain.find("\x1b[K", p) + 3 - p);
  }
  EXPECT_EQ(plain.find("lists: "), std::string::npos) << plain;
  if (c.shown.empty()) {
    EXPECT_EQ(plain, console);
  }
  EXPECT_EQ(env_.ReadHostFile(kUtil), "FOO.ZIP (   6) Tool\r\n");
  EXPECT_EQ(env_.ReadHostFile(kText), "FAQ.TXT (   2) Questions\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ListProgressTest,
    ::testing::Values(
        ProgressCase{true, false, {"Writing lists: 3 of 3"}},
        ProgressCase{
            true, true, {"Writing lists: 3 of 3", "Replacing lists: 3 of 3"}},
        ProgressCase{false, false, {}}, ProgressCase{false, true, {}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) {
      return std::string(info.param.terminal ? "Terminal" : "File") +
             (info.param.keep_log ? "KeepingTheLog" : "");
    });

TEST_F(DownloadBatchTest, AFullBatchIsAppliedBeforeTheNext) {
  RecordOpenings();
  RunContext ctx(&env_);
  DownloadBatch batch(ctx, "MAX.LOG", CountingMode::kBatched,
                      /*max_pending=*/2);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(batch.Add("", "", "C:\\FILES\\UTIL\\", "FOO.ZIP", true).ok());
  }
  // Two batches are applied when they fill up, the last one by Flush.
  EXPECT_EQ(Opened("UTIL"), 2);
  ASSERT_TRUE(batch.Flush().ok());
  EXPECT_EQ(Opened("UTIL"), 3);
  EXPECT_EQ(env_.ReadHostFile(kUtil), "FOO.ZIP (   9) Tool\r\n");
  EXPECT_EQ(Opened("AREA.DAT"), 1);
}

TEST_F(DownloadBatchTest, MissingAreaDatEndsTheRunAtTheFirstLookup) {
  fs::remove(env_.HostPath("AREA.DAT"));
  RunContext ctx(&env_);
  DownloadBatch batch(ctx, "MAX.LOG", CountingMode::kBatched);
  // A download without a file name looks nothing up.
  ASSERT_TRUE(batch.Add("", "", "C:\\FILES\\UTIL\\", "", true).ok());
  EXPECT_EQ(env_.console(), "");
  Status s = batch.Add("", "", "C:\\FILES\\UTIL\\", "FOO.ZIP", true);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.exit_status(), 10);
  EXPECT_EQ(env_.console(), "Cant find AREA.DAT \n");
}

TEST_F(DownloadBatchTest, AreaDatReadFailureEndsTheRunWhereTheLookupWould) {
  // The second record cannot be read: the first area is still found, a
  // later one ends the run after what came before is counted and shown.
  env_.FailOn(EnvOp::kRead, "AREA.DAT", 2, kDosDiskReadError);
  RunContext ctx(&env_);
  DownloadBatch batch(ctx, "MAX.LOG", CountingMode::kBatched);
  ASSERT_TRUE(batch.Add("", "", "C:\\FILES\\UTIL\\", "FOO.ZIP", true).ok());
  Status s = batch.Add("", "", "C:\\FILES\\TEXT\\", "FAQ.TXT", true);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.dos_error(), kDosDiskReadError);
  EXPECT_EQ(env_.console(), " Updating: ........ FOO.ZIP (   5)\n");
  EXPECT_EQ(env_.ReadHostFile(kUtil), "FOO.ZIP (   5) Tool\r\n");
  EXPECT_EQ(env_.ReadHostFile(kText), "FAQ.TXT (   0) Questions\r\n");
}

TEST_F(DownloadBatchTest, LineAddedByTheBoardDuringTheBatchSurvives) {
  int appended = 0;
  env_.set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos &&
        appended == 0) {
      ++appended;
      env_.WriteHostFile(kUtil, "FOO.ZIP (   4) Tool\r\nNEW.ZIP Uploaded\r\n");
    }
  });
  RunContext ctx(&env_);
  ctx.options.KeepActivityLog = true;
  ASSERT_TRUE(ctx.log.Open(&env_, &ctx.console).ok());
  env_.clear_console();
  DownloadBatch batch(ctx, "MAX.LOG", CountingMode::kBatched);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(batch
                    .Add(" Ann Smith", "15 Dec 04:40:00", "C:\\FILES\\UTIL\\",
                         "FOO.ZIP", true)
                    .ok());
  }
  ASSERT_TRUE(batch.Flush().ok());
  ASSERT_TRUE(ctx.log.Close().ok());
  EXPECT_EQ(appended, 1);
  EXPECT_EQ(env_.ReadHostFile(kUtil),
            "FOO.ZIP (   6) Tool\r\nNEW.ZIP Uploaded\r\n");
  // Shown and logged once, although the list was read twice.
  EXPECT_EQ(env_.console(),
            " Updating: ........ FOO.ZIP (   5)\n"
            " Updating: ........ FOO.ZIP (   6)\n");
  const std::string log = env_.ReadHostFile("TALY.LOG");
  EXPECT_NE(
      log.find("DL:   15 Dec 04:40:00 ........ FOO.ZIP (   5) Ann Smith\r\n"
               "DL:   15 Dec 04:40:00 ........ FOO.ZIP (   6) Ann Smith\r\n"),
      std::string::npos);
  EXPECT_FALSE(env_.HostFileExists("c/FILES/UTIL/FILES.$$$"));
}

TEST_F(DownloadBatchTest, WithTheActivityLogLinesComeBeforeTheListIsReplaced) {
  struct Case {
    const char* name;
    EnvOp op;
    const char* path_part;
    bool run_ends;
    std::string console;
    std::string util;  // FOO.ZIP's list afterwards
  };
  const std::string before = "FOO.ZIP (   4) Tool\r\n";
  const std::vector<Case> cases = {
      // The first line cannot be written: no list of the batch is replaced,
      // so the run after, from the same marker, counts each download once.
      {"log line", EnvOp::kWrite, "TALY.LOG", true,
       " Updating: ........ FOO.ZIP (   5)\n", before},
      // Made, but not renamed: said once, after the lines of the batch.
      {"rename", EnvOp::kRename, "UTIL\\FILES.$$$", false,
       " Updating: ........ FOO.ZIP (   5)\n"
       " Updating: ........ FOO.ZIP (   6)\n"
       " Cant rename temporary file\n",
       before},
      {"none", EnvOp::kGetFileInfo, "", false,
       " Updating: ........ FOO.ZIP (   5)\n"
       " Updating: ........ FOO.ZIP (   6)\n",
       "FOO.ZIP (   6) Tool\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.WriteHostFile(kUtil, before);
    RunContext ctx(&env_);
    ctx.options.KeepActivityLog = true;
    ASSERT_TRUE(ctx.log.Open(&env_, &ctx.console).ok());
    env_.clear_console();
    if (*c.path_part != '\0') {
      for (int i = 1; i <= 10; ++i) env_.FailOn(c.op, c.path_part, i);
    }
    DownloadBatch batch(ctx, "MAX.LOG", CountingMode::kBatched);
    Status s;
    for (int i = 0; i < 2 && s.ok(); ++i) {
      s = batch.Add(" Ann Smith", "15 Dec 04:40:00", "C:\\FILES\\UTIL\\",
                    "FOO.ZIP", true);
    }
    if (s.ok()) s = batch.Flush();
    EXPECT_EQ(s.ok(), !c.run_ends) << s.message();
    EXPECT_EQ(env_.console(), c.console);
    EXPECT_EQ(env_.ReadHostFile(kUtil), c.util);
    (void)ctx.log.Close();
    env_.ClearFailures();
  }
}

// ---------------------------------------------------------------------------
// With the activity log a list is read once and its new copy held ready
// while the lines are written; the lists that cannot be held ready (two
// sharing a temporary name, two names of one file, those beyond
// kMaxPrepared) are read again after the lines. Either way the outcome is
// counting one by one's, and each list of the batch is replaced once.

std::string Count4(int n) {
  const std::string digits = std::to_string(n);
  return std::string(4 - digits.size(), ' ') + digits;
}

std::string TwoFileList(int foo, int bar) {
  return "FOO.ZIP (" + Count4(foo) + ") Tool\r\nBAR.ZIP (" + Count4(bar) +
         ") Game\r\n";
}

std::string DownloadLine(int area, const char* name, int second) {
  return "= 15 Dec 04:40:" + std::to_string(10 + second % 50) +
         " MAX  DL-Z C:\\FILES\\A" + std::to_string(area) + "\\" + name +
         "\r\n";
}

// Areas A1..An, each list with FOO.ZIP (area) and BAR.ZIP (area + 100), and
// a log that downloads FOO.ZIP and BAR.ZIP of every area `rounds` times, the
// areas taking turns so that the log order crosses the lists.
Board TwoFileBoard(int areas, int rounds) {
  Board b;
  b.options.KeepActivityLog = true;
  for (int a = 1; a <= areas; ++a) {
    const std::string n = std::to_string(a);
    b.areas.push_back({n, "C:\\FILES\\A" + n + "\\", "", "Area " + n});
    b.files["c/FILES/A" + n + "/FILES.BBS"] = TwoFileList(a, a + 100);
  }
  std::string log = "+ 15 Dec 04:39:00 MAX  Ann Lee calling (2400)\r\n";
  int second = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int a = 1; a <= areas; ++a) {
      log += DownloadLine(a, "FOO.ZIP", second++);
      log += DownloadLine(a, "BAR.ZIP", second++);
    }
  }
  b.files["MAX.LOG"] = log;
  return b;
}

// The lines of `text` that hold `part`, with what comes before it cut.
std::vector<std::string> LinesFrom(const std::string& text,
                                   const std::string& part) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = line.find(part);
    if (at != std::string::npos) lines.push_back(line.substr(at));
  }
  return lines;
}

// The "NAME (count)" of each download line of the console or TALY.LOG.
std::vector<std::string> CountedNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.find("Updating:") == std::string::npos &&
        !line.starts_with("DL:")) {
      continue;
    }
    const size_t dots = line.find(". ");
    const size_t close = line.find(')', dots);
    if (dots == std::string::npos || close == std::string::npos) continue;
    names.push_back(line.substr(dots + 2, close + 1 - dots - 2));
  }
  return names;
}

// Each download line of `log` is one of `expected`, and none is there more
// often than there (a line that a stopped run had not written yet may be
// missing, none may be written twice). Lists of several areas give the same
// "NAME (count)", hence the counts.
void ExpectLoggedAtMostOnce(const std::string& log,
                            const std::vector<std::string>& expected) {
  std::map<std::string, int> room;
  for (const std::string& name : expected) ++room[name];
  for (const std::string& name : CountedNames(log)) {
    EXPECT_GE(--room[name], 0) << name << " logged too often\n" << log;
  }
}

// Renames of temporary lists (*.$$$), and the most such files that stood at
// once.
struct TempFiles {
  int renamed = 0;
  int standing = 0;
  int most_standing = 0;
  TestEnv::OperationHook Hook() {
    return [this](EnvOp op, const std::string& path) {
      if (path.find(".$$$") == std::string::npos) return;
      if (op == EnvOp::kCreate) {
        most_standing = std::max(most_standing, ++standing);
      } else if (op == EnvOp::kRename) {
        ++renamed;
        --standing;
      } else if (op == EnvOp::kRemove) {
        --standing;
      }
    };
  }
};

// The download lines of TwoFileBoard(areas, rounds) in log order, as the
// console and TALY.LOG show them.
std::vector<std::string> TwoFileLines(int areas, int rounds) {
  std::vector<std::string> lines;
  for (int r = 1; r <= rounds; ++r) {
    for (int a = 1; a <= areas; ++a) {
      lines.push_back("FOO.ZIP (" + Count4(a + r) + ")");
      lines.push_back("BAR.ZIP (" + Count4(a + 100 + r) + ")");
    }
  }
  return lines;
}

TEST(DownloadBatchHeldReadyTest, ListsNotHeldReadyAreCountedAsOneByOne) {
  struct Case {
    const char* name;
    Board board;
    int areas;
    int rounds;
    // The lists afterwards, when each area has its own (no hard links).
    std::map<std::string, std::string> lists;
    // Compared with counting one by one (slow for hundreds of lists).
    bool compare = true;
  };
  const int rounds = 3;
  std::vector<Case> cases;
  {
    // A2's list is FILES.TXT beside A1's FILES.BBS: both would use
    // FILES.$$$. A3 is held ready.
    Board b = TwoFileBoard(3, rounds);
    b.areas[1].list_path = "C:\\FILES\\A1\\FILES.TXT";
    b.files.erase("c/FILES/A2/FILES.BBS");
    b.files["c/FILES/A1/FILES.TXT"] = TwoFileList(2, 102);
    cases.push_back({"shared temporary name",
                     b,
                     3,
                     rounds,
                     {{"c/FILES/A1/FILES.BBS", TwoFileList(4, 104)},
                      {"c/FILES/A1/FILES.TXT", TwoFileList(5, 105)},
                      {"c/FILES/A3/FILES.BBS", TwoFileList(6, 106)}}});
  }
  {
    // A2's list is a second name of A1's. A3 is held ready.
    Board b = TwoFileBoard(3, rounds);
    b.areas[1].list_path = "D:\\LISTS\\LINKED.LST";
    b.files.erase("c/FILES/A2/FILES.BBS");
    b.hard_links.push_back({"c/FILES/A1/FILES.BBS", "d/LISTS/LINKED.LST"});
    cases.push_back({"hard links", b, 3, rounds, {}});
  }
  {
    const int areas = static_cast<int>(DownloadBatch::kMaxPrepared) + 8;
    std::map<std::string, std::string> lists;
    for (int a = 1; a <= areas; ++a) {
      lists["c/FILES/A" + std::to_string(a) + "/FILES.BBS"] =
          TwoFileList(a + 2, a + 102);
    }
    cases.push_back({"more lists than are held ready", TwoFileBoard(areas, 2),
                     areas, 2, lists, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFiles temps;
    const Outcome batched =
        RunPath(c.board, CountingMode::kBatched, temps.Hook());
    if (c.compare) {
      ExpectSameOutcome(batched, RunPath(c.board, CountingMode::kOneByOne));
    }
    EXPECT_TRUE(batched.ok);
    for (const auto& [path, text] : c.lists) {
      EXPECT_EQ(batched.tree.at(path), text) << path;
    }
    // Console and TALY.LOG show the downloads alike, in log order.
    const std::vector<std::string> shown = CountedNames(batched.console);
    if (!c.lists.empty()) {
      EXPECT_EQ(shown, TwoFileLines(c.areas, c.rounds));
    }
    EXPECT_EQ(shown.size(), static_cast<size_t>(2 * c.areas * c.rounds));
    EXPECT_EQ(CountedNames(batched.tree.at("TALY.LOG")), shown);
    // Each list replaced once; no more copies held ready than allowed.
    EXPECT_EQ(temps.renamed, c.areas);
    EXPECT_EQ(temps.standing, 0);
    EXPECT_LE(temps.most_standing,
              static_cast<int>(DownloadBatch::kMaxPrepared) + 1);
    if (c.areas > static_cast<int>(DownloadBatch::kMaxPrepared)) {
      EXPECT_GE(temps.most_standing,
                static_cast<int>(DownloadBatch::kMaxPrepared));
    }
    if (HasFailure()) break;
  }
}

const std::vector<std::string> kTwoRounds = TwoFileLines(3, 2);

// Whole runs with /f over TwoFileBoard: the faults between reading a list
// and putting its new copy in place, and the run after them.
class HeldReadyRunTest : public ::testing::Test {
 protected:
  explicit HeldReadyRunTest(Board board = TwoFileBoard(3, 2))
      : board_(std::move(board)) {
    NewBoard();
  }

  void NewBoard() {
    env_.reset();
    dir_ = std::make_unique<TempDir>();
    env_ = std::make_unique<TestEnv>(dir_->path());
    env_->set_now({2026, 12, 15, 4, 42, 13, 0});
    WriteBoard(board_, *env_);
  }
  int Run() {
    env_->clear_console();
    return RunTaly(env_.get(), {"/u", "/f"});
  }
  std::string Read(const std::string& relative) const {
    return env_->ReadHostFile(relative);
  }
  // Every temporary list under the board directory.
  std::vector<std::string> TempsLeft() const {
    std::vector<std::string> temps;
    for (const auto& [path, data] : Tree(dir_->path())) {
      if (path.ends_with(".$$$")) temps.push_back(path);
    }
    return temps;
  }
  // Each download line of TALY.LOG at most once, and the lists counted as
  // once for every download of the log.
  void ExpectCountedOnce() {
    EXPECT_EQ(Read("c/FILES/A1/FILES.BBS"), TwoFileList(3, 103));
    EXPECT_EQ(Read("c/FILES/A2/FILES.BBS"), TwoFileList(4, 104));
    EXPECT_EQ(Read("c/FILES/A3/FILES.BBS"), TwoFileList(5, 105));
    EXPECT_FALSE(env_->HostFileExists("TALY.JNL"));
    EXPECT_EQ(TempsLeft(), std::vector<std::string>{});
    ExpectLoggedAtMostOnce(Read("TALY.LOG"), kTwoRounds);
  }

  Board board_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TestEnv> env_;
};

// A2's copy cannot be written or flushed while A1's and A3's are held
// ready: A2 is read again after the lines. A fault that passes lets that
// update succeed; one that stays leaves A2's downloads, logged, for the
// run after, which counts them without logging them again.
TEST_F(HeldReadyRunTest, CopyThatCannotBeFinishedIsUpdatedAfterTheLines) {
  struct Case {
    EnvOp op;
    bool stays;
  };
  for (const Case& c : {Case{EnvOp::kWrite, false}, Case{EnvOp::kSync, false},
                        Case{EnvOp::kWrite, true}, Case{EnvOp::kSync, true}}) {
    SCOPED_TRACE(std::string(c.op == EnvOp::kWrite ? "write" : "flush") +
                 (c.stays ? " fails each time" : " fails once"));
    NewBoard();
    for (int i = 0; i < (c.stays ? 50 : 1); ++i) {
      env_->FailOn(c.op, "A2\\FILES.$$$");
    }
    TempFiles temps;
    env_->set_operation_hook(temps.Hook());
    EXPECT_EQ(Run(), c.stays ? 3 : 0);
    const std::string console = env_->console();
    EXPECT_EQ(CountedNames(console), kTwoRounds);
    EXPECT_EQ(CountedNames(Read("TALY.LOG")), kTwoRounds);
    EXPECT_EQ(temps.standing, 0);
    EXPECT_EQ(TempsLeft(), std::vector<std::string>{});
    EXPECT_EQ(Read("c/FILES/A1/FILES.BBS"), TwoFileList(3, 103));
    EXPECT_EQ(Read("c/FILES/A3/FILES.BBS"), TwoFileList(5, 105));
    const std::vector<std::string> left = LinesFrom(Read("TALY.STA"), "left");
    if (c.stays) {
      // Said once, after the lines of the batch.
      EXPECT_EQ(Read("c/FILES/A2/FILES.BBS"), TwoFileList(2, 102));
      const size_t last = console.rfind("BAR.ZIP ( 105)");
      EXPECT_EQ(LinesFrom(console.substr(0, last), "Cant").size(), 0u)
          << console;
      EXPECT_EQ(LinesFrom(console.substr(last), "Cant").size(), 1u) << console;
      ASSERT_EQ(left.size(), 4u) << Read("TALY.STA");
      for (const std::string& line : left) {
        EXPECT_TRUE(line.starts_with("left\t1\t")) << line;
        EXPECT_NE(line.find("A2"), std::string::npos) << line;
      }
      env_->ClearFailures();
      EXPECT_EQ(Run(), 0) << env_->console();
    } else {
      EXPECT_EQ(LinesFrom(console, "Cant").size(), 0u) << console;
      EXPECT_EQ(left.size(), 0u);
    }
    ExpectCountedOnce();
    EXPECT_EQ(CountedNames(Read("TALY.LOG")), kTwoRounds);
    EXPECT_EQ(LinesFrom(Read("TALY.STA"), "left").size(), 0u);
    EXPECT_EQ(Run(), 0);
    ExpectCountedOnce();
    if (HasFailure()) break;
  }
}

// An activity log line or the flush of TALY.LOG fails while the new copies
// are held ready: no list of the batch is changed, the copies are removed,
// and the run after counts each download once and logs none twice.
TEST_F(HeldReadyRunTest, ActivityLogFailureLeavesEveryListOfTheBatch) {
  struct Case {
    EnvOp op;
    int nth;  // of those made while copies are held ready
  };
  for (const Case& c : {Case{EnvOp::kWrite, 1}, Case{EnvOp::kWrite, 2},
                        Case{EnvOp::kSync, 1}}) {
    SCOPED_TRACE(std::string(c.op == EnvOp::kWrite ? "write " : "flush ") +
                 std::to_string(c.nth));
    NewBoard();
    TempFiles temps;
    const TestEnv::OperationHook count = temps.Hook();
    int seen = 0;
    env_->set_operation_hook([&](EnvOp op, const std::string& path) {
      count(op, path);
      if (op == c.op && path.find("TALY.LOG") != std::string::npos &&
          temps.standing >= 2 && ++seen == c.nth) {
        env_->FailOn(op, "TALY.LOG");
      }
    });
    EXPECT_NE(Run(), 0);
    ASSERT_EQ(env_->injected_failures().size(), 1u);
    EXPECT_EQ(Read("c/FILES/A1/FILES.BBS"), TwoFileList(1, 101));
    EXPECT_EQ(Read("c/FILES/A2/FILES.BBS"), TwoFileList(2, 102));
    EXPECT_EQ(Read("c/FILES/A3/FILES.BBS"), TwoFileList(3, 103));
    EXPECT_EQ(TempsLeft(), std::vector<std::string>{});
    env_->set_operation_hook(nullptr);
    EXPECT_EQ(Run(), 0) << env_->console();
    ExpectCountedOnce();
    EXPECT_EQ(Run(), 0);
    ExpectCountedOnce();
    if (HasFailure()) break;
  }
}

// A2's list is FILES.TXT in A1's directory (the two share FILES.$$$ and are
// not held ready), A3 and A4 are held ready.
Board SharedTempBoard() {
  Board b = TwoFileBoard(4, 2);
  b.areas[1].list_path = "C:\\FILES\\A1\\FILES.TXT";
  b.files.erase("c/FILES/A2/FILES.BBS");
  b.files["c/FILES/A1/FILES.TXT"] = TwoFileList(2, 102);
  return b;
}

// A run stopped at any step (every later operation fails, as a process
// killed there leaves the board), among them between the journal's record
// of the copies held ready and their renames, then two whole runs: every
// download counted once, no activity line logged twice.
TEST(DownloadBatchHeldReadyTest, RunStoppedAtEveryStepIsFinishedOnce) {
  const Board board = SharedTempBoard();
  std::vector<std::string> lines;  // the download lines of a whole run
  auto check = [&lines](TestEnv& env) {
    EXPECT_EQ(env.ReadHostFile("c/FILES/A1/FILES.BBS"), TwoFileList(3, 103));
    EXPECT_EQ(env.ReadHostFile("c/FILES/A1/FILES.TXT"), TwoFileList(4, 104));
    EXPECT_EQ(env.ReadHostFile("c/FILES/A3/FILES.BBS"), TwoFileList(5, 105));
    EXPECT_EQ(env.ReadHostFile("c/FILES/A4/FILES.BBS"), TwoFileList(6, 106));
    EXPECT_FALSE(env.HostFileExists("TALY.JNL"));
    EXPECT_FALSE(env.HostFileExists("c/FILES/A1/FILES.$$$"));
    EXPECT_FALSE(env.HostFileExists("c/FILES/A3/FILES.$$$"));
    EXPECT_FALSE(env.HostFileExists("c/FILES/A4/FILES.$$$"));
    ExpectLoggedAtMostOnce(env.ReadHostFile("TALY.LOG"), lines);
  };
  int64_t total = 0;
  {
    TempDir dir;
    TestEnv env(dir.path());
    env.set_now({2026, 12, 15, 4, 42, 13, 0});
    WriteBoard(board, env);
    ASSERT_EQ(RunTaly(&env, {"/u", "/f"}), 0);
    total = env.operation_count();
    lines = CountedNames(env.ReadHostFile("TALY.LOG"));
    ASSERT_EQ(lines.size(), 16u);
    check(env);
  }
  int between = 0;  // stops with A3 in place and A4 not, both recorded
  for (int64_t n = 0; n <= total; ++n) {
    SCOPED_TRACE("stopped after operation " + std::to_string(n));
    TempDir dir;
    TestEnv env(dir.path());
    env.set_now({2026, 12, 15, 4, 42, 13, 0});
    WriteBoard(board, env);
    env.FailAfter(n);
    (void)RunTaly(&env, {"/u", "/f"});
    env.FailAfter(-1);
    if (env.HostFileExists("TALY.JNL") &&
        LinesFrom(env.ReadHostFile("TALY.JNL"), "inst\t").size() >= 2 &&
        env.ReadHostFile("c/FILES/A3/FILES.BBS") == TwoFileList(5, 105) &&
        env.ReadHostFile("c/FILES/A4/FILES.BBS") == TwoFileList(4, 104)) {
      ++between;
    }
    EXPECT_EQ(RunTaly(&env, {"/u", "/f"}), 0) << env.console();
    EXPECT_EQ(RunTaly(&env, {"/u", "/f"}), 0);
    check(env);
    if (HasFailure()) return;
  }
  EXPECT_GT(between, 0);
}

// A catch-up scan of more downloads than the batches once held (32,768) is
// one batch: each list is replaced once, with and without /f.
TEST(DownloadBatchHeldReadyTest, LargeScanReplacesEachListOnce) {
  const int rounds = 5000;  // 4 areas, 2 files: 40,000 downloads
  static_assert(DownloadBatch::kMaxPending >= 4 * 2 * 5000);
  Board board = TwoFileBoard(4, rounds);
  for (bool activity_log : {false, true}) {
    SCOPED_TRACE(activity_log ? "/f" : "without /f");
    TempDir dir;
    TestEnv env(dir.path());
    env.set_now({2026, 12, 15, 4, 42, 13, 0});
    WriteBoard(board, env);
    TempFiles temps;
    env.set_operation_hook(temps.Hook());
    std::vector<std::string> args = {"/u"};
    if (activity_log) args.push_back("/f");
    ASSERT_EQ(RunTaly(&env, args), 0);
    EXPECT_EQ(temps.renamed, 4);
    for (int a = 1; a <= 4; ++a) {
      EXPECT_EQ(
          env.ReadHostFile("c/FILES/A" + std::to_string(a) + "/FILES.BBS"),
          TwoFileList(a + rounds, a + 100 + rounds));
    }
    const std::vector<std::string> shown = CountedNames(env.console());
    ASSERT_EQ(shown.size(), 40000u);
    EXPECT_EQ(shown[0], "FOO.ZIP (   2)");
    EXPECT_EQ(shown[39999], "BAR.ZIP (5104)");
    if (activity_log) {
      EXPECT_EQ(CountedNames(env.ReadHostFile("TALY.LOG")), shown);
    }
  }
}

}  // namespace
}  // namespace taly
