// SPDX-License-Identifier: MIT
#include "files/error_report.h"

#include <cerrno>
#include <exception>
#include <new>

#include "files/error_texts.h"

namespace hexloom {
namespace {

// Carries the program's own failures in std::system_error beside errno values, then turns
// whichever exception is in flight into a code and text. Because both kinds travel as a
// std::error_code, one handler in DescribeCurrentException reads either.
class ProgramCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "hexloom"; }
  std::string message(int code) const override {
    switch (static_cast<ProgramError>(code)) {
      case ProgramError::kInternal:
        return texts::kInternalError;
      case ProgramError::kSourceChanged:
        return texts::kSourceChanged;
      case ProgramError::kAccessNotKept:
        return texts::kAccessNotKept;
    }
    // An error_code can hold an int that matches no enumerator; it reads as an internal error.
    return texts::kInternalError;
  }
};

}  // namespace

const std::error_category& ProgramErrorCategory() {
  // Categories compare by address, so every code must refer to this single instance.
  static const ProgramCategory category;
  return category;
}

std::error_code MakeErrorCode(ProgramError error) {
  return {static_cast<int>(error), ProgramErrorCategory()};
}

void ThrowErrno(int error) { throw std::system_error(error, std::generic_category()); }

std::system_error SourceChangedError() {
  return std::system_error(MakeErrorCode(ProgramError::kSourceChanged));
}

std::system_error AccessNotKeptError() {
  return std::system_error(MakeErrorCode(ProgramError::kAccessNotKept));
}

ErrorReport DescribeCurrentException() {
  try {
    // Rethrows to sort by type; with no exception in flight this ends in std::terminate. Handlers
    // for derived types must stay ahead of std::exception.
    throw;
  } catch (const std::system_error& e) {
    return {e.code().value(), e.code().message()};
  } catch (const std::bad_alloc&) {
    return {ENOMEM, std::generic_category().message(ENOMEM)};
  } catch (const std::exception& e) {
    // A fault of ours: its own code, and what went wrong for the report.
    const std::error_code code = MakeErrorCode(ProgramError::kInternal);
    return {code.value(), code.message() + " (" + e.what() + ")"};
  } catch (...) {
    const std::error_code code = MakeErrorCode(ProgramError::kInternal);
    return {code.value(), code.message()};
  }
}

std::string FormatErrorReport(const ErrorReport& report) {
  // On Linux, ENOENT comes out as "2-No such file or directory".
  return std::to_string(report.code) + "-" + report.description;
}

}  // namespace hexloom
