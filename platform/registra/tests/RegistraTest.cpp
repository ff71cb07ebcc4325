#include "registra/registra.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST(RegistraTest, MapsMediaTypesToExtensions) {
    struct Case {
        const char* mediaType;
        const char* extension;
    };
    const Case cases[] = {
        {"application/pdf", "pdf"},
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"image/bmp", "bmp"},
        {"image/webp", "webp"},
        {"image/tiff", "tif"},
        {"image/svg+xml", "svg"},
        {"text/plain", "txt"},
        {"application/json", "json"},
        {"application/octet-stream", "bin"},
        {"application/x-zvx", "zvx"},
        // Case and parameters do not matter.
        {"Application/PDF", "pdf"},
        {"text/plain; charset=utf-8", "txt"},
        {"  application/x-zvx ;q=1", "zvx"},
    };
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(extensionOf(c.mediaType, &rc), c.extension) << c.mediaType;
        EXPECT_EQ(rc, REG_OK) << c.mediaType;
    }
}

TEST(RegistraTest, UnknownTypesGiveNoText) {
    for (const char* mediaType : {"", ";", "application/x-unknown", "application/pdfx", "pdf", "text/plain2"}) {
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
