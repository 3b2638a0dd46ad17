// Builds AREA.DAT images for tests: one 1120-byte record per area.
#ifndef TALY_TESTS_SUPPORT_AREA_DAT_WRITER_H_
#define TALY_TESTS_SUPPORT_AREA_DAT_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace taly {

// One area of a test board, as MakeAreaDat writes it into a record.
struct TestArea {
  std::string name;           // e.g. "1"
  std::string download_path;  // e.g. "C:\\FILES\\GAMES\\"
  std::string list_path;      // empty, or a list file such as "D:\\L\\G.LST"
  std::string info;           // the area's description
  uint16_t privilege = 0;     // offset 798; 0x000B marks a division
};

// The fields are NUL-padded; record_length goes at offset 4 of each record.
// Records are record_length bytes long when that lies from 1120 to 4096
// (as the board steps through them), else 1120.
std::string MakeAreaDat(const std::vector<TestArea>& areas,
                        uint16_t record_length = 1120);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_AREA_DAT_WRITER_H_
