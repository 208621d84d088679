#pragma once
// The one failure type of the forms run time: a number in the classic run-time
// numbering and a message that names the file or value at fault.
#include <stdexcept>
#include <string>

namespace forms {

enum ErrorNumber : int {
  kInvalidProcedureCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kInputPastEndOfFile = 62,
  kPathFileAccessError = 75,
  kInvalidPicture = 481,
};

class Error : public std::runtime_error {
 public:
  Error(int number, const std::string& message) : std::runtime_error(message), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

}  // namespace forms
