/*
 * Builds AREA.DAT images: one zero-filled record per area, with each field written over it at a
 * fixed offset.
 */
#include "support/area_dat_writer.h"

namespace taly {
namespace {

void PutField(std::string* record, size_t offset, size_t width,
              const std::string& text) {
  // The count replaced equals the length copied, so the record keeps its size; a 45-character name
  // in the 40-byte field at 8 is cut to 40.
  record->replace(offset, std::min(width, text.size()), text.substr(0, width));
}

}  // namespace

std::string MakeAreaDat(const std::vector<TestArea>& areas,
                        uint16_t record_length) {
  std::string data;
  for (const TestArea& area : areas) {
    // A length outside 1120..4096, such as 200, still goes into offsets 4 and 5, but the record is
    // 1120 bytes.
    const size_t size =
        record_length >= 1120 && record_length <= 4096 ? record_length : 1120;
    std::string record(size, '\0');
    record[4] = static_cast<char>(record_length & 0xff);
    record[5] = static_cast<char>(record_length >> 8);
    PutField(&record, 8, 40, area.name);
    PutField(&record, 398, 80, area.download_path);
    PutField(&record, 638, 80, area.list_path);
    PutField(&record, 718, 80, area.info);
    record[798] = static_cast<char>(area.privilege & 0xff);
    record[799] = static_cast<char>(area.privilege >> 8);
    data += record;
  }
  return data;
}

}  // namespace taly
