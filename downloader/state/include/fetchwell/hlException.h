// The failure of a hash wrapper operation: a code and a message. Not a
// standard exception, so handlers of std::exception do not see it.
// Codes: 1, a file that cannot be read; 2, a failed self-test.
// A plain value: safe to copy and to read from any thread.
#ifndef FETCHWELL_HLEXCEPTION_H
#define FETCHWELL_HLEXCEPTION_H

#include <string>

class hlException {
public:
    hlException(int code, const std::string& message);
    ~hlException();

    int getCode() const { return code; }
    const std::string& getMessage() const { return message; }

private:
    int code;
    std::string message;
};

#endif  // FETCHWELL_HLEXCEPTION_H
