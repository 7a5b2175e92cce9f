#include "conversion/window_port.h"

namespace hexloom {

std::string ProgressText(std::int32_t done, std::int32_t total) {
  return std::to_string(done) + " / " + std::to_string(total);
}

}  // namespace hexloom
