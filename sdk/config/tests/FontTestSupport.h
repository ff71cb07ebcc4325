#pragma once

#include "psdk/presets/FontInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Small helpers of the font tests.
namespace psdk {
namespace presets {

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::string> Families(const std::vector<FontInfo>& fonts)
{
    std::vector<std::string> families;
    for (const FontInfo& font : fonts) {
        families.push_back(font.family_name);
    }
    return families;
}

inline std::vector<std::string> Families(const FontListMap& lists, const std::string& language)
{
    const auto found = lists.find(language);
    return found == lists.end() ? std::vector<std::string>() : Families(found->second);
}

} // namespace presets
} // namespace psdk
