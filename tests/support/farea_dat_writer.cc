/*
 * Produces byte images of FAREA.DAT and FAREA.IDX from TestFarea values. A record is a header of
 * 16-bit fields pointing into a string heap, then filler override bytes, then the heap.
 * MakeFareaIdx rebuilds each record only to learn its size, so its offsets match MakeFareaDat
 * called with the same override_size.
 */
#include "support/farea_dat_writer.h"

#include <cstddef>

namespace taly {
namespace {

// Stores the low 16 bits of value little-endian at at and at+1; both bytes must already exist.
void PutU16(std::string* data, size_t at, uint32_t value) {
  (*data)[at] = static_cast<char>(value & 0xff);
  (*data)[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

void AppendU32(std::string* data, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    data->push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

// Adds a NUL-ended text to the heap and gives its offset; "" is offset 0.
uint16_t AddToHeap(std::string* heap, const std::string& text) {
  if (text.empty()) return 0;
  const size_t offset = heap->size();
  *heap += text;
  heap->push_back('\0');
  return static_cast<uint16_t>(offset);
}

}  // namespace

std::string MakeFareaRecord(const TestFarea& area, int override_size) {
  // Byte 0 of the heap is a NUL, so offset 0 reads as the empty text; e.g. name "GAMES" lands at 1
  // and "Demoted" at 7.
  std::string heap(1, '\0');
  const uint16_t name = AddToHeap(&heap, area.name);
  const uint16_t acs = AddToHeap(&heap, "Demoted");
  const uint16_t info = AddToHeap(&heap, area.info);
  const uint16_t download = AddToHeap(&heap, area.download_path);
  const uint16_t upload = AddToHeap(&heap, "C:\\MAX\\FILE\\UNCHECK\\");
  const uint16_t list = AddToHeap(&heap, area.list_path);
  heap += area.heap_tail;

  const size_t header_size = 64 + area.extra_header_bytes;
  std::string record(header_size, '\0');
  PutU16(&record, 0, header_size);
  PutU16(&record, 2, area.overrides);
  PutU16(&record, 4, heap.size());
  PutU16(&record, 8, acs);
  PutU16(&record, 10, name);
  PutU16(&record, 12, download);
  PutU16(&record, 14, upload);
  PutU16(&record, 16, list);
  PutU16(&record, 18, info);
  PutU16(&record, 32, area.attribs);
  // The extra header bytes and the override entries hold whatever the
  // compiler left there.
  for (size_t i = 64; i < header_size; ++i) record[i] = '\x5A';
  // The override bytes sit between the header and the heap, and the stored offsets count from the
  // heap's start.
  for (int i = 0; i < area.overrides * override_size; ++i) {
    record.push_back(static_cast<char>(0xA5 ^ i));
  }
  return record + heap;
}

std::string MakeFareaDat(const std::vector<TestFarea>& areas,
                         int override_size) {
  std::string dat = "\x3A\x95\x01\x1A";
  for (const TestFarea& area : areas) {
    dat += MakeFareaRecord(area, override_size);
  }
  return dat;
}

std::string MakeFareaIdx(const std::vector<TestFarea>& areas,
                         int override_size) {
  std::string idx;
  // The first record starts after the four-byte id, and each later one where the previous record
  // ends.
  uint32_t offset = 4;
  uint32_t hash = 0x1234;
  for (const TestFarea& area : areas) {
    // Names are cut to 15 bytes and padded to 16, so each name is NUL-ended; with the two 32-bit
    // fields an entry is 24 bytes.
    std::string name = area.name.substr(0, 15);
    name.resize(16, '\0');
    idx += name;
    AppendU32(&idx, hash);
    AppendU32(&idx, offset);
    hash = hash * 31 + 7;
    offset += MakeFareaRecord(area, override_size).size();
  }
  return idx;
}

}  // namespace taly
