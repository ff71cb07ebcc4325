#include "utils/Exception.h"

extern "C" __attribute__((visibility("default"))) void faultline_test_throw(const char* text) {
    throw utils::Exception(text);
}
