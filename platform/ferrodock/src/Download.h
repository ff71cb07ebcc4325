#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tmd/TransferDetailStatusImpl.h"
#include "tmd/standin/EngineOptions.h"

namespace tmd {
namespace detail {

// What one download needs of the engine that runs it.
class JobControl {
public:
    virtual ~JobControl() = default;
    // True once the transfer was obliterated or the engine is stopping.
    virtual bool stopped() const = 0;
    // Current progress interval in milliseconds; modify() may change it.
    virtual int intervalMs() const = 0;
    // Sends one report (the id and client data are filled in); returns after
    // the listener did. `final` ends the transfer before the report goes out.
    virtual void report(TransferStatusFields fields, bool final) = 0;
    // Runs `step` under the lock that obliterate() holds while it removes
    // ".partial", unless the transfer was obliterated; so a removed file is
    // never created or renamed again. Returns false when `step` did not run
    // or returned false.
    virtual bool whileKept(const std::function<bool()>& step) = 0;
};

struct DownloadSpec {
    int transferId = 0;
    std::string url;
    std::string path;
    std::vector<std::string> headerLines;  // as libcurl takes them
};

// Runs one transfer to its end on the calling thread: the start report, the
// reports of bytes flowing, then the final report, unless stopped.
void runDownload(const DownloadSpec& spec, JobControl& control, const standin::EngineOptions& options);

// The host part of an http or https URL; nullopt for any other URL.
std::optional<std::string> httpHost(const std::string& url);

}  // namespace detail
}  // namespace tmd
