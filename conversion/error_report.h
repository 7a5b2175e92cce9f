// Error reports: every failure reaches the user as a numeric code and the
// platform's description of it, written "code-description".
#ifndef HEXLOOM_CONVERSION_ERROR_REPORT_H_
#define HEXLOOM_CONVERSION_ERROR_REPORT_H_

#include <string>
#include <system_error>

namespace hexloom {

struct ErrorReport {
  int code = 0;
  std::string description;
};

// An errno value as an exception, with the platform's text for it.
[[noreturn]] void ThrowErrno(int error);

// Describes the exception being handled. Call only inside a catch block.
ErrorReport DescribeCurrentException();

// "code-description", as the message box shows it.
std::string FormatErrorReport(const ErrorReport& report);

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_ERROR_REPORT_H_
