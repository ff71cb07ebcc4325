#pragma once

// A device root of the fuzz target's own, under which the e-paper font
// sources find their fixed files; removed when the process ends. The input
// is written to the file at `devicePath` below it before each run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "pndk/core/Logger.h"
#include "testing/Seams.h"

namespace fuzz_eink {

inline std::string& Root() {
    static std::string root;
    return root;
}

inline void RemoveRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
}

// Makes the root and the folder of `devicePath` in it, and points the
// library's device paths there. Logging is off: every rejected input
// would print a line.
inline void MakeRoot(const char* devicePath) {
    pndk::core::Logger::SetLogLevel(-1);
    Root() = MakeFuzzFolder("pagora-fuzz-fonts");
    std::atexit(RemoveRoot);
    const std::filesystem::path file = Root() + devicePath;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    FUZZ_CHECK(!error, "the font folder can be made");
    psdk::testing::SetDeviceRoot(Root());
}

inline void WriteInput(const char* devicePath, const std::uint8_t* data, std::size_t size) {
    const std::string path = Root() + devicePath;
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the font file can be written");
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "the whole file is written");
    std::fclose(file);
}

}  // namespace fuzz_eink
