// Reads a text file line by line. A line ends at a carriage return (a line
// feed right after it belongs to the line end) or at a lone line feed. A
// Ctrl-Z (byte 26) ends the file: nothing after it is read, but the text in
// front of it on its line is still the last line. A last line without a line
// end is a line. No line is cut unless a limit is given.
#ifndef TALY_FILELIST_LINE_READER_H_
#define TALY_FILELIST_LINE_READER_H_

#include <cstddef>
#include <string>

#include "platform/env.h"

namespace taly {

class LineReader {
 public:
  // No limit by default; with max_length, a line keeps its first max_length
  // bytes and the rest up to its end is skipped. The file is not owned.
  explicit LineReader(SequentialFile* file, size_t max_length = 0);

  // True and the next line (without its line end); false at the end of the
  // file or when a read failed (then status() is not OK).
  bool ReadLine(std::string* line);
  const Status& status() const { return status_; }

 private:
  bool Fill();

  SequentialFile* file_;
  size_t max_length_;
  std::string buffer_;
  size_t pos_ = 0;
  bool at_end_ = false;
  bool skip_line_feed_ = false;
  Status status_;
};

}  // namespace taly

#endif  // TALY_FILELIST_LINE_READER_H_
