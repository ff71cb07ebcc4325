#include "cdm/AssetTransferListener.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "PagoraUtils/Logger.h"
#include "cdm/ContentStateManager.h"
#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferResponse.h"
#include "pncdm/Asset.h"
#include "pncdm/ContentReplacer.h"

namespace cdm {

namespace {
const char* const kTag = "AssetTransferListener";
constexpr int kInfo = 2;
constexpr int kError = 10;
constexpr int kNotModified = 304;

// A transfer completed by a 304 answer: the placement keeps the file there.
bool IsNotModified(const ftm::FileTransferStatus& status) {
    return status.GetFileTransferStatusCode() == ftm::FILE_TRANSFER_STATUS_COMPLETED &&
           status.GetFileTransferResponseCode() == kNotModified;
}

bool IsDropped(const ftm::FileTransferStatus& status, pncdm::AssetRequirementEnum requirement) {
    const int code = status.GetFileTransferStatusCode();
    const bool failedOrEnded = code == ftm::FILE_TRANSFER_STATUS_FAILED || code == ftm::FILE_TRANSFER_STATUS_ENDED;
    switch (requirement) {
        case pncdm::AssetRequirementEnum::Preferred:
            return failedOrEnded || status.GetFileTransferDeferredCode() == 15;
        case pncdm::AssetRequirementEnum::Optional:
            return failedOrEnded;
        default:
            // Required failures show in the aggregation; Deferred assets wait.
            return false;
    }
}
}  // namespace

bool AssetTransferListener::IsInPlace(ContentStateManager& manager) const {
    const auto response = manager.GetFileTransferResponse(assetKey_, requirement_);
    const auto request = response ? response->GetFileTransferRequest() : nullptr;
    if (!request) {
        // Not the book's transfer (any more): its manager ignores the status.
        return true;
    }
    return pncdm::ContentReplacer(manager.GetCdeKey(), manager.GetCdeType(), manager.GetBasePath())
        .IsAssetInPlace(request->GetClientData(), pncdm::IsSizeKnown(expectedBytes_) ? expectedBytes_ : 0);
}

bool AssetTransferListener::IsWhole(const ftm::FileTransferStatus& status) const {
    const std::int64_t bytes = status.GetBytesFileTransferred();
    // The transfer gives the body's total only where HTTP marked its end (a
    // length announced and met, or the last chunk): that body is the file
    // the server sends, whatever the manifest says of it.
    const bool endMarked = status.GetTotalLength() > 0 && status.GetTotalLength() == bytes;
    if (!pncdm::IsSizeKnown(expectedBytes_) || bytes == expectedBytes_) {
        return true;
    }
    const std::string text = "Asset " + assetKey_ + " arrived with " + std::to_string(bytes) +
                             " bytes; the manifest gives " + std::to_string(expectedBytes_);
    if (endMarked) {
        PagoraUtils::Logger::logInfo(text + " (the server's length was met)", kTag, __LINE__, kInfo);
        return true;
    }
    // Ended only by the server closing the connection, as a cut-off body
    // is: placed, it would be a broken book reported whole.
    PagoraUtils::Logger::logError(text, kTag, __LINE__, kError);
    return false;
}

void AssetTransferListener::RemoveDownload(ContentStateManager& manager) const {
    const auto response = manager.GetFileTransferResponse(assetKey_, requirement_);
    const auto request = response ? response->GetFileTransferRequest() : nullptr;
    if (request && !request->GetPath().empty() && unlink(request->GetPath().c_str()) != 0 && errno != ENOENT) {
        PagoraUtils::Logger::logError("Cannot remove " + request->GetPath() + ": " + std::strerror(errno), kTag,
                                      __LINE__, kError);
    }
}

AssetTransferListener::AssetTransferListener(const std::weak_ptr<ContentStateManager>& manager,
                                             const std::string& assetKey, pncdm::AssetRequirementEnum requirement,
                                             std::int64_t expectedBytes)
    : manager_(manager), assetKey_(assetKey), requirement_(requirement), expectedBytes_(expectedBytes) {}

std::string AssetTransferListener::DescribeStatus(const ftm::FileTransferStatus& status,
                                                  pncdm::AssetRequirementEnum requirement) {
    const auto& names = pncdm::AssetRequirementNames();
    const auto name = names.find(requirement);
    std::string headers;
    for (const auto& header : status.GetFileTransferResponseHeaders()) {
        if (!headers.empty()) {
            headers += ", ";
        }
        headers += header.first + ":" + header.second;
    }
    return std::string("Status :") + "\n Requirement: " + (name != names.end() ? name->second : "") +
           "\n ErrorMsg ; " + status.GetErrorMessage() + "\n ErrorServerName" + status.GetErrorServerName() +
           "\n DeferredCode" + std::to_string(static_cast<unsigned>(status.GetFileTransferDeferredCode())) +
           "\n ErrorCode" + std::to_string(static_cast<unsigned>(status.GetFileTransferErrorCode())) +
           "\n ResponseBody" + status.GetFileTransferResponseBody() + "\n ResponseCode" +
           std::to_string(status.GetFileTransferResponseCode()) + "\n ResponseHeader" + headers + "\n StatusCode" +
           std::to_string(static_cast<int>(status.GetFileTransferStatusCode())) + "\n NoServerFailures" +
           std::to_string(status.GetNumberOfServerFailures()) + "\n TransferId" +
           std::to_string(status.GetTransferId());
}

void AssetTransferListener::BeginSubmission() {
    std::lock_guard<std::mutex> lock(submissionMutex_);
    submitting_ = true;
    submitter_ = std::this_thread::get_id();
}

void AssetTransferListener::EndSubmission(bool accepted) {
    std::vector<std::shared_ptr<ftm::FileTransferStatus>> held;
    {
        std::lock_guard<std::mutex> lock(submissionMutex_);
        submitting_ = false;
        held.swap(held_);
    }
    if (!accepted && requirement_ == pncdm::AssetRequirementEnum::Required) {
        return;
    }
    for (auto& status : held) {
        Forward(std::move(status));
    }
}

void AssetTransferListener::OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) {
    try {
        std::lock_guard<std::mutex> lock(submissionMutex_);
        if (submitting_ && std::this_thread::get_id() == submitter_) {
            held_.push_back(std::move(status));
            return;
        }
    } catch (...) {
        PagoraUtils::Logger::logError("OnStatusUpdate failed. Error type: unknown", kTag, __LINE__, kError);
        return;
    }
    Forward(std::move(status));
}

void AssetTransferListener::Forward(std::shared_ptr<ftm::FileTransferStatus> status) {
    try {
        const std::shared_ptr<ContentStateManager> manager = manager_.lock();
        if (!manager) {
            PagoraUtils::Logger::logInfo("update called after state manager destroyed.", kTag, __LINE__, kInfo);
            return;
        }
        const bool finished = status && status->GetFileTransferStatusCode() == ftm::FILE_TRANSFER_STATUS_COMPLETED;
        if (status && IsNotModified(*status) && !IsInPlace(*manager)) {
            // The server vouches for a file the reader no longer has: taken
            // as placed, the book would end finished without it.
            PagoraUtils::Logger::logError("Asset " + assetKey_ + " answered not modified, but its file is not in place",
                                          kTag, __LINE__, kError);
            auto failed = std::make_shared<ftm::FileTransferStatus>(*status);
            failed->SetFileTransferStatusCode(ftm::FILE_TRANSFER_STATUS_FAILED);
            failed->SetErrorMessage("Not modified, but the file is not in place");
            status = std::move(failed);
        }
        // A 304 answer brings no body: the file already in place stands.
        if (status && status->GetFileTransferStatusCode() == ftm::FILE_TRANSFER_STATUS_COMPLETED &&
            status->GetFileTransferResponseCode() != kNotModified && !IsWhole(*status)) {
            auto failed = std::make_shared<ftm::FileTransferStatus>(*status);
            failed->SetFileTransferStatusCode(ftm::FILE_TRANSFER_STATUS_FAILED);
            failed->SetErrorMessage("Received length differs from the manifest's size");
            status = std::move(failed);
        }
        const bool dropped = status && IsDropped(*status, requirement_);
        // The daemon left the file of a finished transfer at its download
        // path. Failed here or dropped, the transfer is never placed, and the
        // book's end removes only the downloads of the transfers it holds as
        // finished (a Deferred one would stay beside the book until the next
        // start): the file goes now, before any status of it goes out.
        if (finished && (dropped || status->GetFileTransferStatusCode() != ftm::FILE_TRANSFER_STATUS_COMPLETED)) {
            RemoveDownload(*manager);
        }
        if (dropped) {
            PagoraUtils::Logger::logError(DescribeStatus(*status, requirement_), kTag, __LINE__, kError);
            manager->RemoveAsset(assetKey_, requirement_);
        }
        manager->UpdateAssetStatus(status, assetKey_, requirement_);
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("OnStatusUpdate failed: ") + e.what() +
                                          " Error type: " + typeid(e).name(),
                                      kTag, __LINE__, kError);
    } catch (...) {
        PagoraUtils::Logger::logError("OnStatusUpdate failed. Error type: unknown", kTag, __LINE__, kError);
    }
}

}  // namespace cdm
