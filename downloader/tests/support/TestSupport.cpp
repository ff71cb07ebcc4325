#include "TestSupport.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "fetchwell/InFlightRecord.h"

namespace fetchwelltest {

std::string DataPath(const std::string& relative) { return std::string(FETCHWELL_TEST_DATA) + "/" + relative; }

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RamFolder() {
    const char* run = std::getenv("PAGORA_TEST_RAM_DIR");
    return run != nullptr && *run != '\0' ? run : "/dev/shm";
}

std::vector<std::string> InFlightRecords(const std::string& basePath) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(fetchwell::InFlightRecord::Folder(), missing)) {
        std::string recorded;
        if (basePath.empty() ||
            (fetchwell::InFlightRecord::Parse(Content(entry.path().string()), recorded) && recorded == basePath)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TempDir::TempDir(const std::string& parent) {
    std::string pattern =
        ((parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent)) /
         "fetchwell-test.XXXXXX")
            .string();
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + full);
    }
    return full;
}

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()) {
    std::shared_ptr<Shared> shared = shared_;
    PagoraUtils::Logger::setTestSink([shared](const PagoraUtils::LogLine& line) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->lines.push_back(line);
    });
}

LogCapture::~LogCapture() { PagoraUtils::Logger::setTestSink({}); }

std::vector<PagoraUtils::LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->lines;
}

std::size_t LogCapture::count(const std::string& message, const std::string& tag, int level) const {
    std::size_t n = 0;
    for (const auto& line : lines()) {
        if (line.message == message && line.tag == tag && line.level == level) {
            ++n;
        }
    }
    return n;
}

}  // namespace fetchwelltest
