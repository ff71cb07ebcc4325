#include "migration/PropertiesFile.h"

#include <sstream>
#include <vector>

#include "migration/LegacyTextFile.h"
#include "pndk/core/Logger.h"
#include "pndk/core/StdStringUtils.h"

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;

constexpr const char* kTag = "JavaDataReader";
constexpr int kError = 2;
constexpr int kDebug = 5;

constexpr const char* kLeadingWhitespace = " \t\n\v\f\r";

} // namespace

PropertiesMap ReadPropertiesFile(const std::string& path)
{
    std::string text;
    if (!ReadLegacyTextFile(path, text)) {
        Logger::Log(kError, kTag, "Unable to open file %s", path.c_str());
        return PropertiesMap();
    }
    return ParseProperties(text);
}

PropertiesMap ParseProperties(const std::string& text)
{
    PropertiesMap properties;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line, '\n')) {
        const std::size_t start = line.find_first_not_of(kLeadingWhitespace);
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        const std::vector<std::string> tokens = pndk::core::StdStringUtils::Split(line.substr(start), "=");
        if (tokens.size() != 2) {
            Logger::Log(kDebug, kTag, "The token size is not 2");
            continue;
        }
        properties[tokens[0]] = tokens[1];
    }
    return properties;
}

} // namespace presets
} // namespace psdk
