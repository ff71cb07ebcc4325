#include "OwnFileNames.h"

#include <cctype>
#include <cstring>

#include "pncdm/FilePathGenerator.h"
#include "pncdm/KeptCopy.h"

namespace pncdm {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the transfer engine writes its body to until the transfer completes.
const char kPartial[] = ".partial";

}  // namespace

bool EndsWithOwnTail(const std::string& name, std::size_t prefixLength) {
    if (name.size() != prefixLength + kOwnTailLength) {
        return false;
    }
    for (std::size_t i = prefixLength; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

bool IsTransferFileName(const std::string& name) {
    const std::string temp = "." + FilePathGenerator::TEMP_FILE_EXT;
    std::string stem = name;
    if (EndsWith(stem, kPartial)) {
        stem.resize(stem.size() - std::strlen(kPartial));
    }
    return EndsWith(stem, temp) && stem.size() > temp.size();
}

bool IsOwnNameBeside(const std::string& name, const char* marker) {
    const std::size_t tail = std::strlen(marker) + kOwnTailLength;
    return name.size() >= 1 + 1 + tail && name[0] == '.' &&
           name.compare(name.size() - tail, std::strlen(marker), marker) == 0 &&
           EndsWithOwnTail(name, name.size() - kOwnTailLength);
}

bool IsOwnFileName(const std::string& name) {
    return IsTransferFileName(name) || IsOwnNameBeside(name, kMovingMarker) ||
           IsOwnNameBeside(name, KeptCopy::kMarker) || IsOwnNameBeside(name, KeptCopy::kNewNameMarker) ||
           IsOwnNameBeside(name, PlacementMark::kMarker);
}

}  // namespace pncdm
