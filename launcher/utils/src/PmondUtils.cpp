#include "wppLauncherUtils/PmondUtils.h"

#include <dlfcn.h>

#include <utility>

#include "devicepath/DevicePath.h"

namespace wppLauncherUtils {
namespace pmondUtils {

namespace {

const char* const kUtilityLibrary = "/usr/lib/libtamselutils.so";

}  // namespace

PmondManager::PmondManager(std::string name) : pidPath(devicepath::path("/var/run/" + std::move(name) + ".pid")) {
    libraryHandle = dlopen(devicepath::path(kUtilityLibrary).c_str(), RTLD_LAZY);
    checkResult = checkSingleton(&pidPath[0]);
}

PmondManager::~PmondManager() {
    cleanSingleton(&pidPath[0], checkResult);
    if (libraryHandle != nullptr) {
        dlclose(libraryHandle);
        libraryHandle = nullptr;
    }
    checkFunction = nullptr;
    cleanFunction = nullptr;
}

int PmondManager::checkSingleton(char* path) {
    if (libraryHandle != nullptr && checkFunction == nullptr) {
        checkFunction = reinterpret_cast<int (*)(const char*)>(dlsym(libraryHandle, "tamsel_daemon_checksingleton"));
    }
    if (checkFunction == nullptr) {
        return 0;
    }
    return checkFunction(path);
}

void PmondManager::cleanSingleton(char* path, int result) {
    if (libraryHandle != nullptr && cleanFunction == nullptr) {
        cleanFunction = reinterpret_cast<void (*)(const char*, int)>(dlsym(libraryHandle, "tamsel_daemon_cleansingleton"));
    }
    if (cleanFunction != nullptr) {
        cleanFunction(path, result);
    }
}

}  // namespace pmondUtils
}  // namespace wppLauncherUtils
