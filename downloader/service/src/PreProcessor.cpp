#include "fetchwell/PreProcessor.h"

#include <exception>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "cdm/MetadataHandler.h"
#include "fetchwell/ClientDataGenerator.h"
#include "fetchwell/ClientDataHelper.h"
#include "ftm/FileTransferEnums.h"
#include "pncdm/AssetTypeEnum.h"
#include "pncdm/ContentReplacer.h"
#include "pncdm/DownloadManagerTransportInterface.h"
#include "pncdm/EndPointGenerator.h"
#include "pncdm/FilePathGenerator.h"
#include "pncdm/Utils.h"

namespace {

const char* const kTag = "PreProcessor";
constexpr int kInfo = 2;
constexpr int kError = 10;
constexpr int kProgressInterval = 200;

void LogInfo(const std::string& message, int line) { PagoraUtils::Logger::logInfo(message, kTag, line, kInfo); }
void LogError(const std::string& message, int line) { PagoraUtils::Logger::logError(message, kTag, line, kError); }

using Requirement = pncdm::AssetRequirementEnum;

}  // namespace

const std::map<pncdm::AssetRequirementEnum, std::int16_t>& PreProcessor::PriorityTable() {
    static const std::map<Requirement, std::int16_t> table{
        {Requirement::Required, 800},  {Requirement::Optional, 1500},
        {Requirement::Preferred, 800}, {Requirement::Deferred, 1350},
        {static_cast<Requirement>(5), 800},
    };
    return table;
}

PreProcessor::PreProcessor(std::shared_ptr<cdm::Manifest> manifest, pncdm::DownloadPayload* payload)
    : payload(payload),
      manifest(manifest),
      content(manifest->GetContent()),
      cdeKey(payload->GetCdeKey()),
      cdeType(payload->GetCdeType()) {
    try {
        ClientDataGenerator().GenerateClientData(cdeKey, cdeType, clientData);
        pncdm::TodoItem* todo = payload->GetTodoItem();
        if (clientData.find("title") == clientData.end() && todo != nullptr) {
            // The title names the book's files: cut and cleaned as a catalog
            // title would be.
            std::string title = todo->GetTitle();
            if (title.size() > ClientDataHelper::kMaxTitleBytes) {
                title.resize(ClientDataHelper::kMaxTitleBytes);
            }
            pncdm::Utils::GetInstance()->SanitizeFileName(title);
            clientData.emplace("title", title);
        }
        const auto title = clientData.find("title");
        if (title != clientData.end()) {
            metadata = std::make_shared<cdm::MetadataHandler>()->ReadMetadata(payload->GetBasePath(), title->second,
                                                                               cdeKey, cdeType);
        }
    } catch (const std::exception& e) {
        LogError(std::string("Failed in generating the clinet data") + e.what(), __LINE__);
        throw std::string(e.what());
    }
    if (clientData.empty()) {
        LogInfo("Client data is NULL", __LINE__);
    }
}

PreProcessor::~PreProcessor() = default;

std::map<std::string, std::string> PreProcessor::GetClientData() { return clientData; }

std::shared_ptr<ftm::FileTransferRequest> PreProcessor::BuildFileTransferRequest(
    std::shared_ptr<pncdm::Asset> asset) {
    const std::string dedupKey = asset->GetId();
    const std::string directUrl = asset->GetDirectUrl();
    const int priority = PriorityTable().at(asset->GetRequirement());

    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetDedupKey(dedupKey);
    request->SetGroup(cdeKey + "_" + cdeType);
    request->SetUrl(asset->GetUrl());
    request->SetOptimalUrl(directUrl);
    request->SetProgressInterval(kProgressInterval);
    request->SetPriority(priority);
    request->SetRequestType(ftm::FILE_TRANSFER_REQUEST_DOWNLOAD);
    request->SetAuthMethod(ftm::AUTH_METHOD_TOKEN);
    // The daemon falls back to the direct URL, not to the endpoint.
    request->SetFallbackUrl(directUrl);
    request->SetOptimalUrlExpiry(asset->GetExpiresAfter());

    FillClientData(asset, request);
    FillDownloadPath(dedupKey, request);
    FillEndpointHeaders(asset, request);
    FillCustomerId(request);
    requests.push_back(request);
    return request;
}

void PreProcessor::FillClientData(const std::shared_ptr<pncdm::Asset>& asset,
                                  const std::shared_ptr<ftm::FileTransferRequest>& request) {
    std::map<std::string, std::string> data = clientData;
    const bool attachable = asset->GetRequirement() == Requirement::Optional &&
                            asset->GetType() == pncdm::AssetTypeEnum::PAGORA_MAIN_ATTACHABLE;
    const auto& names = pncdm::AssetTypeNames();
    const auto typeName = names.find(asset->GetType());
    data.emplace("assetid", asset->GetId());
    data.emplace("isOptionalAttachable", attachable ? "1" : "0");
    data.emplace("assettype", typeName != names.end() ? typeName->second : std::string());
    data.emplace("processClientOnProgressEvent", "true");
    data.emplace("ignoreTransferStatus", "false");
    data.emplace("ignoreDisplayStatus", "false");
    data.emplace("isClientTransferStatus", "true");
    data.emplace("cdeKey", cdeKey);
    data.emplace("cdeType", cdeType);
    request->SetClientData(data);
}

void PreProcessor::FillDownloadPath(const std::string& dedupKey,
                                    const std::shared_ptr<ftm::FileTransferRequest>& request) {
    LogInfo("Fetching Download path ", __LINE__);
    std::string path;
    pncdm::FilePathGenerator().GenerateFilePath(payload->GetBasePath(), dedupKey, path);
    request->SetPath(path);
}

void PreProcessor::FillEndpointHeaders(const std::shared_ptr<pncdm::Asset>& asset,
                                       const std::shared_ptr<ftm::FileTransferRequest>& request) {
    LogInfo("Fetching endpoints for a given asset", __LINE__);
    std::map<std::string, std::string> headers;
    const auto stored = metadata.find(asset->GetId());
    // The stored validators stand for the file an earlier download placed:
    // with that file gone (a reader deleted the book but not its folder),
    // the server's 304 would end the download with nothing to open.
    if (stored != metadata.end() &&
        (!stored->second.GetETag().empty() || !stored->second.GetLastModified().empty()) &&
        pncdm::ContentReplacer(cdeKey, cdeType, payload->GetBasePath())
            .IsAssetInPlace(request->GetClientData(), pncdm::IsSizeKnown(asset->GetSize()) ? asset->GetSize() : 0)) {
        if (!stored->second.GetETag().empty()) {
            headers.emplace("If-None-Match", stored->second.GetETag());
        }
        if (!stored->second.GetLastModified().empty()) {
            headers.emplace("If-Modified-Since", stored->second.GetLastModified());
        }
    }
    if (asset->GetType() == pncdm::AssetTypeEnum::DRM_VOUCHER) {
        headers.emplace("Accept", "application/x-com.zentro.drm.Voucher@1.0");
    }
    pncdm::EndPointGenerator generator;
    if (asset->GetEndpointType() != "cde") {
        const auto archived = clientData.find("isArchived");
        generator.GenerateZdpEndpoint(headers, cdeKey, archived != clientData.end() && archived->second == "true");
    } else {
        try {
            generator.GenerateCdeEndpoint(headers, cdeKey);
        } catch (const std::exception& e) {
            LogError(std::string("Couldn't generate the endpoint headers ") + e.what(), __LINE__);
            throw std::string(e.what());
        }
    }
    request->SetHeaders(headers);
}

void PreProcessor::FillCustomerId(const std::shared_ptr<ftm::FileTransferRequest>& request) {
    LogInfo("Fetching customer ID ", __LINE__);
    std::string customerId;
    try {
        pncdm::DownloadManagerTransportInterface::GetInstance()->GetStringProperty("com.tamsel.household",
                                                                                  "activeProfile", customerId);
    } catch (...) {
        LogError("Unable to fetch customer ID", __LINE__);
        customerId.clear();
    }
    request->SetCustomerId(customerId);
}

std::shared_ptr<ftm::FileTransferRequest> PreProcessor::BuildManualPullRequest(std::shared_ptr<pncdm::Asset> asset) {
    const std::string url = asset->GetUrl();
    const std::size_t marker = url.find("guid=");
    if (marker == std::string::npos) {
        // Without a guid there is no sidecar to name; a request for some
        // other URL would be worse than none.
        LogError("No guid in the manual pull URL", __LINE__);
        throw std::string("No guid in the manual pull URL");
    }
    std::string guid = url.substr(marker + 5);
    const std::size_t escaped = guid.find("%21");
    if (escaped != std::string::npos) {
        guid.replace(escaped, 3, "!");
    }
    content->SetRevision(guid);

    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetProgressInterval(kProgressInterval);
    request->SetPriority(PriorityTable().at(Requirement::Preferred));
    request->SetGroup(cdeKey + "_" + cdeType);
    request->SetDedupKey(asset->GetId());
    request->SetRequestType(ftm::FILE_TRANSFER_REQUEST_DOWNLOAD);
    request->SetAuthMethod(ftm::AUTH_METHOD_TOKEN);
    FillManualPullUrl(url, request);
    FillCustomerId(request);
    FillDownloadPath(asset->GetId(), request);
    FillManualPullClientData(request);
    FillAllHeaders(request);
    requests.push_back(request);
    return request;
}

void PreProcessor::FillManualPullUrl(const std::string& url, const std::shared_ptr<ftm::FileTransferRequest>& request) {
    LogInfo("Fetching Download URL for manual pull LPR ", __LINE__);
    std::string pullUrl = url;
    pncdm::EndPointGenerator().GenerateUrl(cdeKey, cdeType, content->GetRevision(), pullUrl);
    request->SetUrl(pullUrl);
    request->SetOptimalUrl(pullUrl);
    request->SetFallbackUrl(pullUrl);
}

void PreProcessor::FillManualPullClientData(const std::shared_ptr<ftm::FileTransferRequest>& request) {
    LogInfo("Constructing client details for manual pull LPR ", __LINE__);
    std::map<std::string, std::string> data = clientData;
    data.emplace("assettype", "PAGORA_USER_ANOT");
    request->SetClientData(data);
}

void PreProcessor::FillAllHeaders(const std::shared_ptr<ftm::FileTransferRequest>& request) {
    LogInfo("Fetching All zentro headers ", __LINE__);
    std::map<std::string, std::string> headers;
    pncdm::EndPointGenerator().GetAllHeaders(headers);
    request->SetHeaders(headers);
}
