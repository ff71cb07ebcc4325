#include "registra/registra.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// The registry's answer as text, "<none>" when it gives no text.
std::string extensionOf(const char* mediaType, int* result = nullptr) {
    RegHandle handle = nullptr;
    EXPECT_EQ(RegOpenRegistry(&handle), REG_OK);
    char* text = nullptr;
    const int rc = RegGetExtension(handle, mediaType, &text);
    if (result != nullptr) {
        *result = rc;
    }
    EXPECT_EQ(RegCloseRegistry(handle), REG_OK);
    if (text == nullptr) {
        return "<none>";
    }
    std::string copy = text;
    std::free(text);
    return copy;
}

struct Known {
    const char* mediaType;
    const char* extension;
};

void PrintTo(const Known& row, std::ostream* out) { *out << row.mediaType; }

class RegistraKnownTypeTest : public ::testing::TestWithParam<Known> {};

TEST_P(RegistraKnownTypeTest, GivesItsExtension) {
    int rc = -1;
    EXPECT_EQ(extensionOf(GetParam().mediaType, &rc), GetParam().extension);
    EXPECT_EQ(rc, REG_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Types, RegistraKnownTypeTest,
    ::testing::Values(
        // What the download service asks for: the voucher by its own type,
        // the other assets as JSON.
        Known{"application/x-com.zentro.drm.Voucher@1.0", "voucher"}, Known{"application/json", "json"},
        // The book and image types the content servers send.
        Known{"application/epub+zip", "epub"}, Known{"application/pdf", "pdf"}, Known{"text/plain", "txt"},
        Known{"image/png", "png"}, Known{"image/jpeg", "jpg"}, Known{"application/x-zvx", "zvx"},
        Known{"image/gif", "gif"}, Known{"image/bmp", "bmp"}, Known{"image/webp", "webp"},
        Known{"image/tiff", "tif"}, Known{"image/svg+xml", "svg"}, Known{"application/octet-stream", "bin"},
        // Case and parameters do not matter.
        Known{"Application/PDF", "pdf"}, Known{"text/plain; charset=utf-8", "txt"},
        Known{"  application/x-zvx ;q=1", "zvx"}, Known{"APPLICATION/EPUB+ZIP", "epub"},
        Known{"application/x-com.zentro.drm.voucher@1.0; charset=binary", "voucher"}),
    // The row's number and its media type, in the letters a test name takes.
    [](const ::testing::TestParamInfo<Known>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char* c = info.param.mediaType; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(RegistraTest, UnknownTypesGiveNoText) {
    for (const char* mediaType : {"", ";", "application/x-unknown", "application/pdfx", "pdf", "text/plain2",
                                  "application/epub", "application/x-com.zentro.drm.Voucher@2.0"}) {
        int rc = REG_OK;
        EXPECT_EQ(extensionOf(mediaType, &rc), "<none>") << "\"" << mediaType << "\"";
        EXPECT_EQ(rc, REG_ERR_NOT_FOUND) << mediaType;
    }
}

TEST(RegistraTest, RefusesNullArguments) {
    EXPECT_EQ(RegOpenRegistry(nullptr), REG_ERR_INVALID_ARG);
    RegHandle handle = nullptr;
    ASSERT_EQ(RegOpenRegistry(&handle), REG_OK);
    ASSERT_NE(handle, nullptr);
    char* text = nullptr;
    EXPECT_EQ(RegGetExtension(nullptr, "image/png", &text), REG_ERR_INVALID_ARG);
    EXPECT_EQ(RegGetExtension(handle, nullptr, &text), REG_ERR_INVALID_ARG);
    EXPECT_EQ(RegGetExtension(handle, "image/png", nullptr), REG_ERR_INVALID_ARG);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(RegCloseRegistry(handle), REG_OK);
    EXPECT_EQ(RegCloseRegistry(nullptr), REG_OK);
}

}  // namespace
