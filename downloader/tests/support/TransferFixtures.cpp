#include "TransferFixtures.h"

namespace fetchwelltest {

std::shared_ptr<ftm::FileTransferResponse> MakeResponse(const std::string& key, int id, const std::string& path,
                                                        const std::map<std::string, std::string>& clientData) {
    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetDedupKey(key);
    request->SetPath(path);
    request->SetClientData(clientData);
    auto response = std::make_shared<ftm::FileTransferResponse>();
    response->SetFileTransferId(id);
    response->SetFileTransferRequest(request);
    return response;
}

std::shared_ptr<ftm::FileTransferStatus> MakeStatus(int code, std::int64_t bytes, int httpCode,
                                                    const std::map<std::string, std::string>& headers,
                                                    int deferredCode, int id) {
    auto status = std::make_shared<ftm::FileTransferStatus>();
    status->SetFileTransferStatusCode(static_cast<ftm::FileTransferStatusCodeEnum>(code));
    status->SetBytesFileTransferred(bytes);
    status->SetFileTransferResponseCode(httpCode);
    status->SetFileTransferResponseHeaders(headers);
    status->SetFileTransferDeferredCode(static_cast<ftm::FileTransferDeferredCodeEnum>(deferredCode));
    status->SetTransferId(id);
    return status;
}

}  // namespace fetchwelltest
