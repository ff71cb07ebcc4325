// Sends a book's overall state to the device as the "contentstatusevent"
// of the download service. Stateless and thread-safe.
#ifndef FETCHWELL_DOWNLOADSTATENOTIFIER_H
#define FETCHWELL_DOWNLOADSTATENOTIFIER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "cdm/ContentState.h"

class DownloadStateNotifier {
public:
    // The process-wide notifier, made on first use from any thread.
    static DownloadStateNotifier* GetInstance();

    // Sends the event with the state's nine parameters. False, with an
    // error line and nothing sent, when the state has no cdeKey or cdeType
    // or the send failed. Never throws.
    bool BroadcastContentStatus(std::shared_ptr<cdm::ContentState> state, bool finished);

    // The status text: "contentStatus:..,id:..,..." with the empty optional
    // items left out. Throws std::runtime_error when the state's cdeKey or
    // cdeType is empty.
    std::string BuildContentStatusParams(std::shared_ptr<cdm::ContentState> state);

    // key ":" value per header in key order, joined by ","; empty for none.
    std::string HeadersToString(std::map<std::string, std::string> headers);

    // The byte count the event reports for `transferred` of `total`: 1 % of
    // the total below 1 %, 99 % of it from 99 % on, the count itself between.
    static std::int64_t ReportedBytes(std::int64_t transferred, std::int64_t total);

    DownloadStateNotifier(const DownloadStateNotifier&) = delete;
    DownloadStateNotifier& operator=(const DownloadStateNotifier&) = delete;

private:
    DownloadStateNotifier() = default;
};

#endif  // FETCHWELL_DOWNLOADSTATENOTIFIER_H
