#include "fetchwell/hlException.h"

hlException::hlException(int code, const std::string& message) : code(code), message(message) {}

hlException::~hlException() = default;
