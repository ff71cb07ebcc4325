#pragma once

#include <string>

namespace tmd {
namespace testing {

// A folder of its own for one test under $TMPDIR (else /tmp), named
// `<prefix>XXXXXX`, removed with everything in it. Throws
// std::runtime_error when it cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// True when something (a link too) stands at `path`.
bool FileExists(const std::string& path);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's content.
void WriteFile(const std::string& path, const std::string& data);

}  // namespace testing
}  // namespace tmd
