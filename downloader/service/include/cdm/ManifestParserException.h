// Why a delivery manifest could not be parsed. The reason is the static
// text in `message`; what() keeps std::exception's own text, so callers
// read the field.
#ifndef CDM_MANIFESTPARSEREXCEPTION_H
#define CDM_MANIFESTPARSEREXCEPTION_H

#include <exception>

namespace cdm {

class ManifestParserException : public std::exception {
public:
    // `message` must outlive the exception (the parser passes static texts).
    explicit ManifestParserException(const char* message);
    ~ManifestParserException() override;

    const char* message;
};

}  // namespace cdm

#endif  // CDM_MANIFESTPARSEREXCEPTION_H
