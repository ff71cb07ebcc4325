#include "ContextWords.h"

#include "RuleBookTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace psdk {
namespace presets {
namespace {

TEST(DensityBucketTest, NearestNominalDensityWithTiesGoingDown)
{
    const struct {
        int32_t dpi;
        const char* bucket;
    } cases[] = {
        {INT_MIN, "LDPI"}, {-5, "LDPI"},     {0, "LDPI"},      {120, "LDPI"},   {140, "LDPI"},
        {141, "MDPI"},     {160, "MDPI"},    {200, "MDPI"},    {201, "HDPI"},   {212, "HDPI"},
        {280, "HDPI"},     {281, "XHDPI"},   {300, "XHDPI"},   {400, "XHDPI"},  {401, "XXHDPI"},
        {560, "XXHDPI"},   {561, "XXXHDPI"}, {640, "XXXHDPI"}, {1000, "XXXHDPI"}, {INT_MAX, "XXXHDPI"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bucket, DensityBucket(c.dpi)) << c.dpi;
    }
}

struct WordCase {
    const char* name;
    DeviceContext device;
    BookContext book;
    ViewContext view;
    std::optional<std::string> word;
};

TEST(ContextWordTest, EachContextName)
{
    const DeviceContext eink = EinkDevice(300);
    const BookContext zv = EnglishBook();
    const ViewContext portrait = PortraitView();
    const WordCase cases[] = {
        {"display_dpi", EinkDevice(212), zv, portrait, "HDPI"},
        {"book_format_type", eink, Book(0, 11, "en"), portrait, "INVALID"},
        {"book_format_type", eink, Book(1, 11, "en"), portrait, "ZV"},
        {"book_format_type", eink, Book(3, 11, "en"), portrait, "TARN7"},
        {"book_format_type", eink, Book(8, 11, "en"), portrait, "ZVOP"},
        {"book_format_type", eink, Book(9, 11, "en"), portrait, ""},
        {"book_format_type", eink, Book(-1, 11, "en"), portrait, ""},
        {"book_content_type", eink, Book(1, 0, "en"), portrait, "INVALID"},
        {"book_content_type", eink, Book(1, 7, "en"), portrait, "MANGA"},
        {"book_content_type", eink, Book(1, 11, "en"), portrait, "REFLOWABLE"},
        {"book_content_type", eink, Book(1, 12, "en"), portrait, ""},
        // PDF books are personal documents whatever they claim, even an
        // unknown content number.
        {"book_content_type", eink, Book(6, 3, "en"), portrait, "PERSONAL_DOCUMENT"},
        {"book_content_type", eink, Book(6, 12, "en"), portrait, "PERSONAL_DOCUMENT"},
        {"book_language", eink, Book(1, 11, "zh-Hans"), portrait, "zh-Hans"},
        {"book_language", eink, Book(1, 11, ""), portrait, ""},
        {"view_type", eink, zv, View(500, 900, 1), "COMPACT"},
        {"view_type", eink, zv, View(900, 500, 3), "COMPACT"},
        {"view_type", eink, zv, View(900, 500, 4), "COMPACT"},
        {"view_type", eink, zv, View(900, 700, 3), "REGULAR"},
        {"view_type", eink, zv, View(700, 500, 1), "REGULAR"},
        {"orientation_mode", eink, zv, View(1, 1, 1), "PORTRAIT"},
        {"orientation_mode", eink, zv, View(1, 1, 2), "PORTRAIT"},
        {"orientation_mode", eink, zv, View(1, 1, 3), "LANDSCAPE"},
        {"orientation_mode", eink, zv, View(1, 1, 4), "LANDSCAPE"},
        {"orientation_mode", eink, zv, View(1, 1, 0), "INVALID"},
        {"orientation_mode", eink, zv, View(1, 1, 5), "SYSTEM"},
        {"orientation_mode", eink, zv, View(1, 1, 6), "NONE"},
        {"orientation_mode", eink, zv, View(1, 1, 7), ""},
        {"has_sonvia_companion", eink, EnglishBook(0x04), portrait, "TRUE"},
        {"has_sonvia_companion", eink, EnglishBook(0xfb), portrait, "FALSE"},
        {"has_page_numbers", eink, EnglishBook(0x08), portrait, "true"},
        {"has_page_numbers", eink, EnglishBook(0xf7), portrait, "false"},
        {"has_chapters", eink, EnglishBook(0x10), portrait, "true"},
        {"has_chapters", eink, EnglishBook(0xef), portrait, "false"},
        {"reading_direction", eink, EnglishBook(0x20), portrait, "VERTICAL"},
        {"reading_direction", eink, EnglishBook(0xdf), portrait, "HORIZONTAL"},
        {"resolution", eink, zv, View(600, 800, 1), "600X800"},
        {"resolution", eink, zv, View(1072, 1448, 3), "1072X1448"},
        {"resolution", eink, zv, View(1264, 1680, 1), "1264X1680"},
        {"resolution", eink, zv, View(1236, 1648, 1), std::nullopt},
        {"resolution", eink, zv, View(800, 600, 3), std::nullopt},
        // Names are exact.
        {"Display_dpi", eink, zv, portrait, std::nullopt},
        {"book_flags", eink, zv, portrait, std::nullopt},
        {"", eink, zv, portrait, std::nullopt},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(c.word, ContextWord(c.name, c.device, c.book, c.view)) << c.name;
    }
}

} // namespace
} // namespace presets
} // namespace psdk
