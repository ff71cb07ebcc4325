#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "fetchwell/hlException.h"
#include "fetchwell/md5wrapper.h"

namespace {

TEST(Md5WrapperTest, DigestsOfTexts) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
        // Several blocks, and a length whose padding needs a block of its own.
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    };
    md5wrapper md5;
    for (const Case& c : cases) {
        EXPECT_EQ(md5.getHashFromString(c.text), c.digest) << "length " << c.text.size();
    }
}

TEST(Md5WrapperTest, DigestsInARowAreIndependent) {
    md5wrapper md5;
    EXPECT_EQ(md5.getHashFromString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.getHashFromString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The step by step use of the content replacer, fed in pieces.
    md5.resetHash();
    md5.updateHash(reinterpret_cast<const unsigned char*>("ab"), 2);
    md5.updateHash(reinterpret_cast<const unsigned char*>("c"), 1);
    EXPECT_EQ(md5.finishHash(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.getHashFromString(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5WrapperTest, SelfTestPassesAndReportsAMismatch) {
    md5wrapper md5;
    EXPECT_NO_THROW(md5.selfTest());

    struct WrongReference : md5wrapper {
        std::string referenceHash() override { return "00000000000000000000000000000000"; }
    } wrong;
    try {
        wrong.selfTest();
        FAIL() << "no hlException";
    } catch (const hlException& e) {
        EXPECT_EQ(e.getCode(), 2);
        EXPECT_EQ(e.getMessage(),
                  "hashlib test-error: \"9e107d9d372bb6826bd81d3542a419d6\" is not "
                  "\"00000000000000000000000000000000\" as supposed to be.");
    }
}

TEST(Md5WrapperTest, HashesFilesAndReportsAMissingOne) {
    fetchwelltest::TempDir dir;
    // Longer than one read block, not a multiple of it.
    std::string content;
    for (int i = 0; i < 3000; ++i) {
        content += static_cast<char>(i % 251);
    }
    const std::string path = dir.write("data.bin", content);
    md5wrapper md5;
    EXPECT_EQ(md5.hashOfFile(path), md5wrapper().getHashFromString(content));
    EXPECT_EQ(md5.hashOfFile(dir.write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");

    const std::string missing = dir.file("missing file");
    try {
        md5.hashOfFile(missing);
        FAIL() << "no hlException";
    } catch (const hlException& e) {
        EXPECT_EQ(e.getCode(), 1);
        EXPECT_EQ(e.getMessage(), "Cannot read file \"" + missing + "\".");
    }
}

}  // namespace
