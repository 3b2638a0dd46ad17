/*
 * Builds the reliability-test board: AREA.DAT plus one FILES.BBS per area under directory/c,
 * listing files A<area>F<index>.ZIP. It also makes node logs of random downloads, tallying each
 * file's downloads in a map the test keeps. The file ends with helpers for whole-file I/O,
 * counting substrings, and reading repeat counts and seeds from environment variables.
 */
#include "support/counted_board.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/area_dat_writer.h"

namespace taly {

CountedBoard::CountedBoard(int areas, int files_per_area, bool extra_blanks)
    : areas_(areas),
      files_per_area_(files_per_area),
      extra_blanks_(extra_blanks) {}

std::string CountedBoard::ListHost(int area) {
  return "c/FILES/A" + std::to_string(area) + "/FILES.BBS";
}

std::string CountedBoard::FileName(int area, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "A%dF%05d.ZIP", area, index);
  return name;
}

std::string CountedBoard::ListText(int area) const {
  std::string text = " --- Area " + std::to_string(area) + " ---\r\n";
  char field[16];
  // %4d pads to four places, so 3 gives "(   3)". The field is built even when lines carry no
  // count, and is then unused.
  std::snprintf(field, sizeof field, "(%4d)", start_count_);
  for (int i = 0; i < files_per_area_; ++i) {
    const std::string name = FileName(area, i);
    if (start_count_ < 0) {
      text += name +
              (extra_blanks_ ? "   Description  of   " : " Description of ") +
              name + "\r\n";
    } else if (extra_blanks_) {
      text += name + "  " + field + "  Description  of   " + name + "\r\n";
    } else {
      text += name + " " + field + " Description of " + name + "\r\n";
    }
    // A separator follows every 50th file (i = 49, 99, ...), so longer lists hold non-file lines
    // between entries.
    if (i % 50 == 49) text += "-------- more files --------\r\n";
  }
  return text;
}

std::string CountedBoard::AreaDat() const {
  std::vector<TestArea> areas;
  for (int a = 1; a <= areas_; ++a) {
    areas.push_back({std::to_string(a),
                     "C:\\FILES\\A" + std::to_string(a) + "\\", "",
                     "Area " + std::to_string(a)});
  }
  return MakeAreaDat(areas);
}

void CountedBoard::WriteTo(const std::string& directory) const {
  WriteWholeFile(directory + "/AREA.DAT", AreaDat());
  for (int a = 1; a <= areas_; ++a) {
    WriteWholeFile(directory + "/" + ListHost(a), ListText(a));
  }
}

std::string CountedBoard::DownloadLine(int area, const std::string& name,
                                       int second) {
  char stamp[32];
  // `second` is the download's index, so the stamp wraps each hour: 75 gives 04:01:15, and 3600
  // gives 04:00:00 again.
  std::snprintf(stamp, sizeof stamp, "15 Dec 04:%02d:%02d", (second / 60) % 60,
                second % 60);
  return std::string("= ") + stamp + " MAX  DL-Z C:\\FILES\\A" +
         std::to_string(area) + "\\" + name + "\r\n";
}

std::string CountedBoard::NodeLog(int node, int downloads,
                                  std::mt19937_64* random,
                                  std::map<std::string, int>* counts) const {
  std::string log =
      "+ 15 Dec 04:00:00 MAX  Begin, v2.01 (task=" + std::to_string(node) +
      ")\r\n" + "+ 15 Dec 04:00:01 MAX  Caller Number" + std::to_string(node) +
      " calling (9600 baud)\r\n";
  std::uniform_int_distribution<int> area_of(1, areas_);
  // Needs files_per_area_ of at least 1 for the range 0..files_per_area_-1.
  std::uniform_int_distribution<int> file_of(0, files_per_area_ - 1);
  for (int i = 0; i < downloads; ++i) {
    const int area = area_of(*random);
    const std::string name = FileName(area, file_of(*random));
    log += DownloadLine(area, name, i);
    // Keyed by FileName's text, the same name the log line carries.
    ++(*counts)[name];
  }
  log += "+ 15 Dec 04:59:59 MAX  End, v2.01 (task=" + std::to_string(node) +
         ")\r\n";
  return log;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteWholeFile(const std::string& path, const std::string& data) {
  std::filesystem::path p = path;
  // Parent directories are made first, so list paths such as c/FILES/A1/FILES.BBS need no setup.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

int CountOccurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes past each match, so overlaps count once: "aa" occurs once in "aaa".
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

int RepeatsFromEnv(const char* name, int default_value) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return default_value;
  // atoi gives 0 for text with no leading number, so a non-numeric value yields 0 repeats, not the
  // default.
  return std::atoi(value);
}

uint64_t SeedFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0')
    return std::strtoull(value, nullptr, 10);
  return std::random_device{}();
}

}  // namespace taly
