#pragma once

#include <string>

namespace wppLauncherUtils {
namespace pmondUtils {

// Holds the process's pid-file singleton for as long as it lives, through the
// device daemon utility library loaded at run time. Whatever the library
// decides about a second instance happens inside the library; a missing
// library or symbol is tolerated silently.
class PmondManager {
public:
    explicit PmondManager(std::string name);
    ~PmondManager();

    // Owns the loaded library, so it has exactly one owner.
    PmondManager(const PmondManager&) = delete;
    PmondManager& operator=(const PmondManager&) = delete;

    // 0 when the library or its check is unavailable.
    int checkSingleton(char* pidPath);
    void cleanSingleton(char* pidPath, int checkResult);

    int (*checkFunction)(const char*) = nullptr;
    void (*cleanFunction)(const char*, int) = nullptr;
    std::string pidPath;
    void* libraryHandle = nullptr;
    int checkResult = 0;
};

}  // namespace pmondUtils
}  // namespace wppLauncherUtils
