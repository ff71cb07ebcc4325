#include "utils/Exception.h"

#include <gtest/gtest.h>

extern "C" void faultline_test_throw(const char* text);

TEST(Exception, CaughtByTypeAcrossLibraries) {
    try {
        faultline_test_throw("bad thing");
        FAIL() << "nothing thrown";
    } catch (const utils::Exception& e) {
        EXPECT_STREQ(e.what(), "bad thing");
        EXPECT_EQ(e.message(), "bad thing");
    }
}

TEST(Exception, CaughtAsStdException) {
    try {
        faultline_test_throw("as std");
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "as std");
    }
}

TEST(Exception, NullTextIsEmpty) {
    utils::Exception e(static_cast<const char*>(nullptr));
    EXPECT_STREQ(e.what(), "");
}
