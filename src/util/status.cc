/*
 * Maps a DOS error number to its English text by a linear search of a fixed table. Numbers absent
 * from the table get one generic text.
 */
#include "util/status.h"

#include <array>

namespace taly {
namespace {

struct DosErrorRow {
  int number;
  const char* text;
};

// Covers more numbers than the DosError enum names; the rows are in ascending order, though the
// search does not rely on it.
constexpr std::array<DosErrorRow, 28> kDosErrorTexts = {{
    {2, "File not found"},
    {3, "Path not found"},
    {5, "Access denied: (already in use)"},
    {6, "Invalid handle"},
    {8, "Not enough memory"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "unknown command"},
    {154, "Crc error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware error"},
}};

}  // namespace

std::string DosErrorText(int error) {
  for (const DosErrorRow& row : kDosErrorTexts) {
    if (row.number == error) return row.text;
  }
  // Zero, the ok value of Status, also lands here.
  return "Unknown error.";
}

}  // namespace taly
