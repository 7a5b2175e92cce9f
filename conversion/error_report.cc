/*
 * Turns errno values into exceptions and a caught exception back into a code and text, as in "2-No
 * such file or directory" for ENOENT.
 */
#include "conversion/error_report.h"

#include <cerrno>
#include <exception>
#include <new>

namespace hexloom {

void ThrowErrno(int error) { throw std::system_error(error, std::generic_category()); }

ErrorReport DescribeCurrentException() {
  try {
    // With no exception being handled, this calls std::terminate.
    throw;
  } catch (const std::system_error& e) {
    return {e.code().value(), e.code().message()};
  } catch (const std::bad_alloc&) {
    return {ENOMEM, std::generic_category().message(ENOMEM)};
  } catch (const std::exception& e) {
    // Must stay below the two handlers above, whose types derive from this one.
    return {EIO, e.what()};
  } catch (...) {
    return {EIO, std::generic_category().message(EIO)};
  }
}

std::string FormatErrorReport(const ErrorReport& report) {
  return std::to_string(report.code) + "-" + report.description;
}

}  // namespace hexloom
