#include "cdm/ManifestParserException.h"

namespace cdm {

ManifestParserException::ManifestParserException(const char* message) : message(message) {}

// Out of line, so the exception's type information lives in one place.
ManifestParserException::~ManifestParserException() = default;

}  // namespace cdm
