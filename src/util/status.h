// The outcome of an operation that can fail: ok, or a DOS error number with a
// plain English description of what failed and why.
#ifndef TALY_UTIL_STATUS_H_
#define TALY_UTIL_STATUS_H_

#include <string>
#include <utility>

namespace taly {

// DOS error numbers the host layer reports (their texts: DosErrorText).
enum DosError {
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosDiskReadError = 100,
  kDosDiskWriteError = 101,
  kDosFileNotOpen = 103,
  kDosWriteProtected = 150,
};

// The text of a DOS error number, or "Unknown error." for any other number.
std::string DosErrorText(int error);

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status OK() { return Status(); }
  // A failed operation: dos_error is the DOS number closest to the cause,
  // message says which operation on which path failed and why.
  static Status Error(int dos_error, std::string message) {
    return Status(dos_error, std::move(message));
  }

  // The run must end with this exit status. The message, when not empty, is
  // printed as one line on standard error; an empty message means the
  // console has already said why.
  static Status EndRun(int exit_status, std::string message) {
    Status s(-1, std::move(message));
    s.exit_status_ = exit_status;
    return s;
  }

  bool ok() const { return dos_error_ == 0; }
  int dos_error() const { return dos_error_; }
  const std::string& message() const { return message_; }
  // The exit status of a run that this failure ends.
  int exit_status() const { return exit_status_; }

 private:
  Status(int dos_error, std::string message)
      : dos_error_(dos_error), message_(std::move(message)) {}

  int dos_error_ = 0;
  int exit_status_ = 1;
  std::string message_;
};

}  // namespace taly

#endif  // TALY_UTIL_STATUS_H_
