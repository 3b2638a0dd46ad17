// A board for reliability tests: a few file areas whose lists hold files with
// counters, and node logs that download those files.
#ifndef TALY_TESTS_SUPPORT_COUNTED_BOARD_H_
#define TALY_TESTS_SUPPORT_COUNTED_BOARD_H_

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace taly {

class CountedBoard {
 public:
  // Areas 1..areas, each with files_per_area files. With extra_blanks the
  // lines hold runs of blanks that /t strips.
  CountedBoard(int areas, int files_per_area, bool extra_blanks = false);

  int areas() const { return areas_; }
  int files_per_area() const { return files_per_area_; }
  // The list of area a (1-based), relative to the board's directory.
  static std::string ListHost(int area);
  static std::string FileName(int area, int index);
  // The list of area a as first written: a heading, then every file with
  // the start count (see set_start_count).
  std::string ListText(int area) const;
  std::string AreaDat() const;
  // AREA.DAT and every list into the directory (drive C: is directory/c).
  void WriteTo(const std::string& directory) const;

  // A node log of `downloads` downloads of files chosen by `random`, with a
  // caller line first. Adds the downloads of each file (upper-case name)
  // into *counts.
  std::string NodeLog(int node, int downloads, std::mt19937_64* random,
                      std::map<std::string, int>* counts) const;
  // One download line for the file.
  static std::string DownloadLine(int area, const std::string& name,
                                  int second);

  // The counter every file starts with; below 0: the lines have none.
  void set_start_count(int count) { start_count_ = count; }

 private:
  int areas_;
  int files_per_area_;
  bool extra_blanks_;
  int start_count_ = 0;
};

// The whole content of a host file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// Writes the file in full (replacing it).
void WriteWholeFile(const std::string& path, const std::string& data);
// How often `part` occurs in `text`.
int CountOccurrences(const std::string& text, const std::string& part);
// A repeat count from the environment variable, or the default.
int RepeatsFromEnv(const char* name, int default_value);
// A seed from the environment variable, or a fresh one.
uint64_t SeedFromEnv(const char* name);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_COUNTED_BOARD_H_
