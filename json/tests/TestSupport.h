#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "utils/Exception.h"

// Runs `action` and returns the whole text (NUL bytes included) of the
// utils::Exception it throws, or a marker when it throws nothing.
inline std::string exceptionText(const std::function<void()>& action) {
    try {
        action();
    } catch (const utils::Exception& e) {
        return e.message();
    }
    return "<no exception>";
}
