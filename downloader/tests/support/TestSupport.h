// Helpers shared by the download service's tests.
#ifndef FETCHWELL_TESTS_TESTSUPPORT_H
#define FETCHWELL_TESTS_TESTSUPPORT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"

namespace fetchwelltest {

// A fixture file under downloader/tests/data, e.g. DataPath("manifest/x.mf").
std::string DataPath(const std::string& relative);

// The whole content of a file; "<missing>" when it cannot be opened.
std::string Content(const std::string& path);

// Polls `done` until it holds (true) or ten seconds have passed (false).
bool Eventually(const std::function<bool()>& done);

// Where a test makes a folder in memory, a file system apart from the
// temporary folder's: the run's own folder that scripts/test names, which
// its end removes even after a test ended halfway; else /dev/shm.
std::string RamFolder();

// The names of the records of downloads in flight (InFlightRecord) in the
// folder where this process's downloads, and the service it starts, write
// them: those of `basePath` when it is given, else all.
std::vector<std::string> InFlightRecords(const std::string& basePath = "");

// A fresh folder under `parent` (the system's temporary folder when empty),
// removed with all it holds (links removed, never followed) when the object
// goes.
class TempDir {
public:
    explicit TempDir(const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;
    // Writes `content` to `name` in this folder; returns the full path.
    // Throws std::runtime_error when the file cannot be written.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Collects the logger's lines while it lives. One at a time per process.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<PagoraUtils::LogLine> lines() const;
    // Lines with exactly this message, tag and level.
    std::size_t count(const std::string& message, const std::string& tag, int level) const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<PagoraUtils::LogLine> lines;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_TESTSUPPORT_H
