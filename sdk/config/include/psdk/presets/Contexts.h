#pragma once

#include <cstdint>
#include <string>

// The four contexts that decide which settings a book offers and where
// presets are kept. Plain values, copied in and out; a default-constructed
// record is never valid.
namespace psdk {
namespace presets {

struct DeviceContext {
    int32_t device_type = 0; // 0 none, 1 and 2 Android, 3 e-ink device, 4 iOS
    int32_t display_dpi = 300;
    float scale_factor = 1.0f;
};

struct UserContext {
    std::string direct_id; // selects the user's own presets store
    int32_t user_type = 0; // 0 none, 3 guest (needs no direct_id), else a user named by direct_id
};

struct BookContext {
    int32_t book_format_type = 0;  // 0 INVALID, 1 ZV, 2 QL8, 3 TARN7, 4 CORUND, 5 VORNA, 6 PDF, 7 DWK, 8 ZVOP
    int32_t book_content_type = 0; // 0 INVALID ... 11 REFLOWABLE
    std::string book_language;     // language tag ("en", "zh-hant" ...)
    int32_t book_flags = 0;        // bit set: 0x01 publisher font, 0x04 sonvia companion, 0x08 page
                                   // numbers, 0x10 chapters, 0x20 vertical text, 0x80 restricted
};

struct ViewContext {
    int32_t view_width = -1;      // pixels; -1 not set
    int32_t view_height = -1;     // pixels; -1 not set
    int32_t orientation_mode = 0; // a PageOrientationModeType; 0 not set
};

} // namespace presets
} // namespace psdk
