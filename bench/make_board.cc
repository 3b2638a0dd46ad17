// Generates a board for measuring TALY: AREA.DAT with one area per download
// directory on drive C:, a FILES.BBS of the given number of lines in each,
// and a MAX.LOG with the given number of downloads after an optional history
// that an earlier scan already counted (ending in its marker).
//
//   make_board --dir DIR [--areas 500] [--lines 2000] [--downloads 20000]
//              [--history 0] [--skew 0] [--seed 1] [--long-line 0]
//
// --skew is the exponent of a Zipf share of the downloads per area (0: every
// area alike). The board's drive C: is DIR/c (TALY_DRIVE_C=DIR/c). Besides
// the board, DIR/touched.txt lists the host path of every list that the new
// downloads touch, and DIR/lists.txt the host path of every list.
//
// --long-line N (bytes) puts in the middle of the first area's list one file
// line, LONGLINE.ZIP, whose description runs to N bytes, and makes every
// download from that area one of LONGLINE.ZIP: the memory a run needs for a
// list with a huge line, and for raising that line's counter.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 1120;

struct Settings {
  std::string dir;
  int areas = 500;
  int lines = 2000;
  int downloads = 20000;
  int history = 0;
  double skew = 0;
  uint32_t seed = 1;
  size_t long_line = 0;
};

void Usage() {
  std::cerr << "usage: make_board --dir DIR [--areas N] [--lines N] "
               "[--downloads N] [--history N] [--skew S] [--seed N] "
               "[--long-line BYTES]\n";
  std::exit(2);
}

Settings ParseArgs(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    if (arg == "--dir") {
      s.dir = value;
    } else if (arg == "--areas") {
      s.areas = std::stoi(value);
    } else if (arg == "--lines") {
      s.lines = std::stoi(value);
    } else if (arg == "--downloads") {
      s.downloads = std::stoi(value);
    } else if (arg == "--history") {
      s.history = std::stoi(value);
    } else if (arg == "--skew") {
      s.skew = std::stod(value);
    } else if (arg == "--long-line") {
      s.long_line = std::stoul(value);
    } else if (arg == "--seed") {
      s.seed = static_cast<uint32_t>(std::stoul(value));
    } else {
      Usage();
    }
  }
  if (s.dir.empty() || s.areas < 1 || s.lines < 1) Usage();
  return s;
}

void PutField(std::string* record, size_t offset, size_t width,
              const std::string& text) {
  record->replace(offset, std::min(width, text.size()), text.substr(0, width));
}

std::string AreaRecord(int number, const std::string& download_path) {
  std::string record(kRecordSize, '\0');
  record[4] = static_cast<char>(kRecordSize & 0xff);
  record[5] = static_cast<char>(kRecordSize >> 8);
  PutField(&record, 8, 40, std::to_string(number));
  PutField(&record, 398, 80, download_path);
  PutField(&record, 718, 80, "Files of area " + std::to_string(number));
  return record;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<>(0, n - 1)(rng_); }

  // An 8.3 name, unique in its list.
  std::string FileName(std::set<std::string>* taken) {
    static const char* kExtensions[] = {"ZIP", "ARJ", "LZH",
                                        "EXE", "TXT", "ARC"};
    while (true) {
      std::string name;
      const int length = 4 + Below(5);
      for (int i = 0; i < length; ++i) {
        const int k = Below(36);
        name.push_back(static_cast<char>(k < 26 ? 'A' + k : '0' + k - 26));
      }
      name += ".";
      name += kExtensions[Below(6)];
      if (taken->insert(name).second) return name;
    }
  }

  std::string Description() {
    static const char* kWords[] = {"Utility", "for",    "the",  "BBS",
                                   "game",    "with",   "docs", "new",
                                   "version", "sysop",  "fast", "packer",
                                   "ANSI",    "editor", "door", "shareware"};
    std::string text;
    const int words = 3 + Below(6);
    for (int i = 0; i < words; ++i) {
      if (i > 0) text += ' ';
      text += kWords[Below(16)];
    }
    return text;
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

std::string Count(int value) {
  std::string digits = std::to_string(value);
  std::string field = "(";
  field.append(4 - digits.size(), ' ').append(digits).append(")");
  return field;
}

const std::string kLongName = "LONGLINE.ZIP";

// A file line of `size` bytes (without its line end): name, counter, and a
// description of repeated words.
std::string LongLine(size_t size) {
  std::string line = kLongName + " " + Count(7) + " Huge description:";
  static const std::string kWords = " lorem ipsum dolor sit amet";
  line.reserve(size);
  while (line.size() < size) {
    line.append(kWords, 0, std::min(kWords.size(), size - line.size()));
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings s = ParseArgs(argc, argv);
  namespace fs = std::filesystem;
  Generator gen(s.seed);
  fs::create_directories(s.dir);

  std::ofstream area_dat(s.dir + "/AREA.DAT", std::ios::binary);
  std::ofstream all_lists(s.dir + "/lists.txt");
  // The file names of each list, for the downloads.
  std::vector<std::vector<std::string>> names(s.areas);
  std::vector<std::string> directories(s.areas);
  std::vector<std::string> area_names(s.areas);
  for (int a = 0; a < s.areas; ++a) {
    char area_name[16];
    std::snprintf(area_name, sizeof area_name, "A%04d", a + 1);
    area_names[a] = area_name;
    directories[a] = std::string("C:\\FILES\\") + area_name + "\\";
    area_dat << AreaRecord(a + 1, directories[a]);

    const std::string host_dir = s.dir + "/c/FILES/" + area_name;
    fs::create_directories(host_dir);
    const std::string list_path = host_dir + "/FILES.BBS";
    all_lists << list_path << "\n";
    std::string list;
    std::set<std::string> taken;
    for (int i = 0; i < s.lines; ++i) {
      if (a == 0 && s.long_line > 0 && i == s.lines / 2) {
        taken.insert("LONGLINE.ZIP");
        list += LongLine(s.long_line) + "\r\n";
        continue;
      }
      // Most lines are file lines with a counter; some have none yet, and
      // some carry on the description of the line above.
      const int kind = gen.Below(20);
      if (kind == 0 && i > 0) {
        list += "                      | " + gen.Description() + "\r\n";
        continue;
      }
      const std::string name = gen.FileName(&taken);
      names[a].push_back(name);
      std::string line = name + std::string(13 - name.size(), ' ');
      if (kind > 2) line += Count(gen.Below(kind > 17 ? 2000 : 60)) + " ";
      line += gen.Description();
      list += line + "\r\n";
    }
    std::ofstream(list_path, std::ios::binary) << list;
  }

  // Which area each download comes from: a Zipf share (skew 0: uniform).
  std::vector<double> weights(s.areas);
  for (int a = 0; a < s.areas; ++a) {
    weights[a] = 1.0 / std::pow(static_cast<double>(a + 1), s.skew);
  }
  std::discrete_distribution<int> pick_area(weights.begin(), weights.end());

  std::ofstream log(s.dir + "/MAX.LOG", std::ios::binary);
  std::set<int> touched;
  auto write_downloads = [&](int count, bool count_touched) {
    for (int i = 0; i < count; ++i) {
      if (i % 4 == 0) {
        log << "+ 15 Dec 04:3" << (i / 4) % 10 << ":00 MAX  Caller" << i / 4
            << " Smith calling (2400 baud)\r\n";
      }
      int area = pick_area(gen.rng());
      while (names[area].empty() && !(area == 0 && s.long_line > 0)) {
        area = pick_area(gen.rng());
      }
      const std::string& name =
          area == 0 && s.long_line > 0
              ? kLongName
              : names[area][gen.Below(static_cast<int>(names[area].size()))];
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "15 Dec %02d:%02d:%02d", i / 3600 % 24,
                    i / 60 % 60, i % 60);
      log << "= " << stamp << " MAX  DL-Z " << directories[area] << name
          << "\r\n";
      if (count_touched) touched.insert(area);
    }
  };
  if (s.history > 0) {
    write_downloads(s.history, false);
    log << "+ 14 Dec 22:20:00 TALY Begin Vers. 1.037\r\n\r\n";
  }
  write_downloads(s.downloads, true);

  std::ofstream touched_lists(s.dir + "/touched.txt");
  for (int a : touched) {
    touched_lists << s.dir << "/c/FILES/" << area_names[a] << "/FILES.BBS\n";
  }
  std::cout << "board " << s.dir << ": " << s.areas << " areas of " << s.lines
            << " lines, " << s.downloads << " new downloads in "
            << touched.size() << " lists, " << s.history << " counted before\n";
  return 0;
}
