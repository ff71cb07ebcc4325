#include "utils/Exception.h"

#include <utility>

namespace utils {

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::Exception(const char* message) : message_(message ? message : "") {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return message_.c_str(); }

}  // namespace utils
