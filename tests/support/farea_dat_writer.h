// Builds FAREA.DAT and FAREA.IDX images for tests, laid out as the board's
// compiler writes them.
#ifndef TALY_TESTS_SUPPORT_FAREA_DAT_WRITER_H_
#define TALY_TESTS_SUPPORT_FAREA_DAT_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace taly {

// One record of a test board.
struct TestFarea {
  std::string name{};           // e.g. "GAMES" or "div.GAMES"
  std::string download_path{};  // stored as given, e.g. "C:\\FILES\\GAMES\\/"
  std::string list_path{};      // empty: files.bbs in the download directory
  std::string info{};           // the description
  uint16_t attribs = 0;         // 0x4000 division begin, 0x8000 division end
  int overrides = 0;            // override entries (their bytes are not zero)
  int extra_header_bytes = 0;   // a header longer than 64 bytes
  std::string heap_tail{};      // bytes after the last string of the heap
};

// One record: the header, the override entries of override_size bytes, and
// the heap "\0" name acs info download upload list, each text NUL-ended and
// an empty text at offset 0.
std::string MakeFareaRecord(const TestFarea& area, int override_size = 8);

// The id followed by one record per area.
std::string MakeFareaDat(const std::vector<TestFarea>& areas,
                         int override_size = 8);

// FAREA.IDX for MakeFareaDat(areas, override_size): one 24-byte entry per
// record with the record's offset.
std::string MakeFareaIdx(const std::vector<TestFarea>& areas,
                         int override_size = 8);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_FAREA_DAT_WRITER_H_
