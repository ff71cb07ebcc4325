#include "ContextWords.h"

#include "psdk/presets/AaSettingTypes.h"

#include <cstddef>

namespace psdk {
namespace presets {
namespace {

constexpr int32_t kPdfFormat = 6;
constexpr int32_t kVerticalText = 0x20;
constexpr int32_t kHasSonviaCompanion = 0x04;
constexpr int32_t kHasPageNumbers = 0x08;
constexpr int32_t kHasChapters = 0x10;

constexpr const char* kFormatWords[] = {"INVALID", "ZV", "QL8", "TARN7", "CORUND", "VORNA", "PDF", "DWK", "ZVOP"};
constexpr const char* kContentWords[] = {"INVALID", "ANIMATED", "CHILDRENS", "COMIC", "DICTIONARY", "FIXED",
                                         "MAGAZINE", "MANGA", "NEWSPAPER", "PERIODICAL", "PERSONAL_DOCUMENT",
                                         "REFLOWABLE"};

template <std::size_t N>
std::string WordAt(const char* const (&words)[N], int32_t value)
{
    if (value < 0 || static_cast<std::size_t>(value) >= N) {
        return std::string();
    }
    return words[value];
}

// Distances in 64 bits: a dpi near the ends of int32_t must not overflow.
bool Nearer(int32_t dpi, int64_t candidate, int64_t current)
{
    const int64_t d = dpi;
    const int64_t toCandidate = d > candidate ? d - candidate : candidate - d;
    const int64_t toCurrent = d > current ? d - current : current - d;
    return toCandidate < toCurrent;
}

} // namespace

std::string DensityBucket(int32_t dpi)
{
    std::string bucket = "LDPI";
    if (Nearer(dpi, 160, 120)) {
        bucket = "MDPI";
    }
    if (Nearer(dpi, 240, 160)) {
        bucket = "HDPI";
    }
    if (Nearer(dpi, 320, 240)) {
        bucket = "XHDPI";
    }
    if (Nearer(dpi, 480, 320)) {
        bucket = "XXHDPI";
    }
    if (Nearer(dpi, 640, 480)) {
        bucket = "XXXHDPI";
    }
    return bucket;
}

std::optional<std::string> ContextWord(const std::string& name, const DeviceContext& device, const BookContext& book,
                                       const ViewContext& view)
{
    if (name == "display_dpi") {
        return DensityBucket(device.display_dpi);
    }
    if (name == "book_format_type") {
        return WordAt(kFormatWords, book.book_format_type);
    }
    if (name == "book_content_type") {
        // The trees know PDF books only as personal documents, whatever the
        // content type the book claims.
        if (book.book_format_type == kPdfFormat) {
            return std::string("PERSONAL_DOCUMENT");
        }
        return WordAt(kContentWords, book.book_content_type);
    }
    if (name == "book_language") {
        return book.book_language;
    }
    if (name == "view_type") {
        const bool landscape = view.orientation_mode == 3 || view.orientation_mode == 4;
        const bool compact = view.view_width < 640 || (landscape && view.view_height < 640);
        return std::string(compact ? "COMPACT" : "REGULAR");
    }
    if (name == "orientation_mode") {
        switch (view.orientation_mode) {
        case 1:
        case 2:
            return std::string("PORTRAIT");
        case 3:
        case 4:
            return std::string("LANDSCAPE");
        default:
            return PageOrientationModeTypeToString(static_cast<PageOrientationModeType>(view.orientation_mode));
        }
    }
    // The trees write these three in upper case; the lookup ignores case,
    // so the lower-case words find them.
    if (name == "has_sonvia_companion") {
        return std::string((book.book_flags & kHasSonviaCompanion) ? "TRUE" : "FALSE");
    }
    if (name == "has_page_numbers") {
        return std::string((book.book_flags & kHasPageNumbers) ? "true" : "false");
    }
    if (name == "has_chapters") {
        return std::string((book.book_flags & kHasChapters) ? "true" : "false");
    }
    if (name == "reading_direction") {
        return std::string((book.book_flags & kVerticalText) ? "VERTICAL" : "HORIZONTAL");
    }
    if (name == "resolution") {
        static constexpr struct {
            int32_t width;
            int32_t height;
            const char* word;
        } kScreens[] = {{600, 800, "600X800"}, {1072, 1448, "1072X1448"}, {1264, 1680, "1264X1680"}};
        for (const auto& screen : kScreens) {
            if (view.view_width == screen.width && view.view_height == screen.height) {
                return std::string(screen.word);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace presets
} // namespace psdk
