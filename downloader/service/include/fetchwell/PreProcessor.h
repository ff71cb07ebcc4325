// Turns one book download into transfer requests: one per manifest asset,
// with its URLs, priority, temporary path, client data, request headers and
// customer id. Made by the worker's request loop after the manifest has been
// read and deleted after the loop's last request has been handed on.
//
// Failures leave as a text exception: a std::string thrown by value, which
// the worker's catch-all handler takes for a failed download.
//
// Not thread-safe: one builder belongs to one worker thread. Builders of
// different books may run at the same time.
#ifndef FETCHWELL_PREPROCESSOR_H
#define FETCHWELL_PREPROCESSOR_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdm/AssetMetadata.h"
#include "cdm/Manifest.h"
#include "cdm/ManifestContent.h"
#include "ftm/FileTransferRequest.h"
#include "pncdm/Asset.h"
#include "pncdm/AssetRequirementEnum.h"
#include "pncdm/DownloadPayload.h"

class PreProcessor {
public:
    // The transfer priority of each requirement (and of 5, which no name
    // carries).
    static const std::map<pncdm::AssetRequirementEnum, std::int16_t>& PriorityTable();

    // Looks the book up in the local catalog and reads the download metadata
    // an earlier download left. `payload` is not owned and must outlive the
    // builder. Throws a std::string when the catalog cannot be asked (no
    // session token, catalog unreachable); a book the catalog does not know
    // is no failure.
    PreProcessor(std::shared_ptr<cdm::Manifest> manifest, pncdm::DownloadPayload* payload);
    ~PreProcessor();
    PreProcessor(const PreProcessor&) = delete;
    PreProcessor& operator=(const PreProcessor&) = delete;

    // A copy of the book's client data: the catalog's keys and possibly a
    // "title" from the todo item.
    std::map<std::string, std::string> GetClientData();

    // The transfer request of one asset; no listener. Throws a std::string
    // when a header or the download path cannot be made.
    std::shared_ptr<ftm::FileTransferRequest> BuildFileTransferRequest(std::shared_ptr<pncdm::Asset> asset);

    // The request of a last-page-read sidecar pulled by hand, its URL made
    // from the "guid=" of the asset's endpoint URL (stored as the content
    // record's revision). Throws a std::string when the URL has no "guid="
    // or a URL, header or path cannot be made.
    std::shared_ptr<ftm::FileTransferRequest> BuildManualPullRequest(std::shared_ptr<pncdm::Asset> asset);

private:
    void FillClientData(const std::shared_ptr<pncdm::Asset>& asset,
                        const std::shared_ptr<ftm::FileTransferRequest>& request);
    void FillDownloadPath(const std::string& dedupKey, const std::shared_ptr<ftm::FileTransferRequest>& request);
    void FillEndpointHeaders(const std::shared_ptr<pncdm::Asset>& asset,
                             const std::shared_ptr<ftm::FileTransferRequest>& request);
    void FillCustomerId(const std::shared_ptr<ftm::FileTransferRequest>& request);
    void FillManualPullUrl(const std::string& url, const std::shared_ptr<ftm::FileTransferRequest>& request);
    void FillManualPullClientData(const std::shared_ptr<ftm::FileTransferRequest>& request);
    void FillAllHeaders(const std::shared_ptr<ftm::FileTransferRequest>& request);

    pncdm::DownloadPayload* payload;
    std::shared_ptr<cdm::Manifest> manifest;
    std::shared_ptr<cdm::ManifestContent> content;
    std::string cdeKey;
    std::string cdeType;
    std::map<std::string, std::string> clientData;
    std::vector<std::shared_ptr<ftm::FileTransferRequest>> requests;
    std::map<std::string, cdm::AssetMetadata> metadata;
};

#endif  // FETCHWELL_PREPROCESSOR_H
