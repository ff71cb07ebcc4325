#pragma once

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "devicepath/DevicePath.h"

namespace fetchwelltest {

// A stand-in library put at its fixed device path for one test; what was
// there before comes back afterwards. `source` empty: no library there.
// Only for tests that link devicepath.
class DeviceLibrary {
public:
    DeviceLibrary(const std::string& name, const std::string& source) : path_(devicepath::path("/usr/lib/" + name)) {
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(path_).parent_path());
        saved_ = path_ + ".saved-" + std::to_string(getpid());
        hadOne_ = rename(path_.c_str(), saved_.c_str()) == 0;
        if (!source.empty()) {
            const std::string staging = path_ + ".staging-" + std::to_string(getpid());
            fs::copy_file(source, staging, fs::copy_options::overwrite_existing);
            fs::rename(staging, path_);
        }
    }
    ~DeviceLibrary() {
        unlink(path_.c_str());
        if (hadOne_) {
            rename(saved_.c_str(), path_.c_str());
        }
    }
    DeviceLibrary(const DeviceLibrary&) = delete;
    DeviceLibrary& operator=(const DeviceLibrary&) = delete;

private:
    std::string path_;
    std::string saved_;
    bool hadOne_ = false;
};

}  // namespace fetchwelltest
