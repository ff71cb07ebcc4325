#pragma once

#include <exception>
#include <string>

namespace utils {

// The exception the system throws for programming errors, JSON failures and
// failed device-bus calls. The key function is out of line so that one
// typeinfo is shared by every library that throws or catches it.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    explicit Exception(const char* message);
    ~Exception() override;

    const char* what() const noexcept override;
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace utils
