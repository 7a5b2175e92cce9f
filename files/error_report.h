// SPDX-License-Identifier: MIT
// Error reports: every failure reaches the user as a numeric code and a
// description, written "code-description". Failures of the platform carry
// its errno and its text; the few the platform has no code for carry the
// program's own (ProgramError), from 1000 up so as not to look like one.
#ifndef HEXLOOM_FILES_ERROR_REPORT_H_
#define HEXLOOM_FILES_ERROR_REPORT_H_

#include <string>
#include <system_error>

namespace hexloom {

struct ErrorReport {
  int code = 0;
  std::string description;
};

enum class ProgramError {
  kInternal = 1000,       // a failure with no code of its own (a fault of the program)
  kSourceChanged = 1001,  // the source was changed while it was read
  kAccessNotKept = 1002,  // the dump's file system did not keep its access
};

const std::error_category& ProgramErrorCategory();
std::error_code MakeErrorCode(ProgramError error);

// An errno value as an exception, with the platform's text for it.
[[noreturn]] void ThrowErrno(int error);

// The source grew, shrank or was written while it was read.
std::system_error SourceChangedError();

// The dump's file system did not keep the access the dump was given (a
// chmod that changes nothing), and what it holds would let someone read
// who may not read the source.
std::system_error AccessNotKeptError();

// The new text took the dump's name, but the disk did not confirm the name
// (the directory flush failed): the old dump is gone, and a power cut now
// may lose the new one. Carries the errno of the failed flush.
class NotConfirmedError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// At the commit the dump's name held neither the file the user agreed to
// replace nor nothing: the new text was dropped, and whatever holds the name
// is untouched. Carries EEXIST; the conversion asks again (a batch refuses).
class NameTakenError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Describes the exception being handled. Call only inside a catch block.
ErrorReport DescribeCurrentException();

// "code-description", as the message box shows it.
std::string FormatErrorReport(const ErrorReport& report);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_ERROR_REPORT_H_
