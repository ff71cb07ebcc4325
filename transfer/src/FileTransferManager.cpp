#include "ftm/FileTransferManager.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "ftm/FileTransferVocabulary.h"
#include "ftm/TmdTransferListener.h"
#include "ftm/TmdVeskProviderImpl.h"
#include "ftm/TransferServiceListenerManager.h"
#include "ftm/TransferServiceProvider.h"
#include "HeaderTable.h"
#include "tmd/TransferDetailStatusImpl.h"
#include "tmd/TransferModifyRequestDesc.h"
#include "tmd/TransferRequestDescImpl.h"

namespace ftm {

namespace {

const char* const kTag = "FILETRANSFERMANAGER";

void LogError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, 10);
}

// Removes a file left by an earlier attempt, so that the daemon starts from
// nothing. unlink() rather than remove(): a directory at the path is never
// taken away. O_NONBLOCK: a FIFO left there must not hold up the enqueue.
void DeleteIfReadable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return;
    }
    ::close(fd);
    ::unlink(path.c_str());
}

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

HashTablePtr MakeHeaderTable(const std::map<std::string, std::string>& headers) {
    HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& header : headers) {
        g_hash_table_insert(table.get(), g_strdup(header.first.c_str()), g_strdup(header.second.c_str()));
    }
    return table;
}

bool IsBareValueKey(const std::string& key) {
    return key == "isClientTransferStatus" || key == "ignoreTransferStatus" || key == "ignoreDisplayStatus" ||
           key == "processClientOnProgressEvent";
}

// JSON string escaping, so that a quote or backslash in client data cannot
// end its text early or change the object that the daemon hands back.
void AppendEscaped(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

bool IsFinal(int code) { return code == 0 || code == 8 || code == 9; }

// The status a listener gets when the daemon refused its transfer.
std::shared_ptr<FileTransferStatus> RefusedStatus(const std::string& clientData) {
    auto status = std::make_shared<FileTransferStatus>();
    status->SetClientData(clientData);
    status->SetErrorMessage("Unable to enqueue download");
    status->SetFileTransferStatusCode(FILE_TRANSFER_STATUS_FAILED);
    status->SetBytesFileTransferred(0);
    status->SetTotalLength(0);
    status->SetOverallFileTransferRate(0);
    status->SetCurrentFileTransferRate(0);
    return status;
}

}  // namespace

FileTransferManager::FileTransferManager() = default;
FileTransferManager::~FileTransferManager() = default;

bool CheckFileTransferRequest(std::shared_ptr<FileTransferRequest> request) {
    if (!request || request->GetUrl().empty() || request->GetPath().empty() || request->GetDedupKey().empty() ||
        request->GetProgressInterval() <= 0) {
        LogError("Unable to enqueue Asset download because of wrong params", __LINE__);
        return false;
    }
    return true;
}

std::string ConvertMapToString(std::map<std::string, std::string> map) {
    std::string text = "{";
    bool first = true;
    for (const auto& entry : map) {
        // Each entry brings its own leading blank, so two follow each comma.
        if (!first) {
            text += ", ";
        }
        first = false;
        text += " \"";
        AppendEscaped(text, entry.first);
        text += "\":";
        if (IsBareValueKey(entry.first)) {
            text += entry.second;
        } else {
            text += "\"";
            AppendEscaped(text, entry.second);
            text += "\"";
        }
    }
    text += "}";
    return text;
}

bool FileTransferManager::RequestFileTransfer(std::shared_ptr<FileTransferRequest> request, int& id) {
    if (!CheckFileTransferRequest(request)) {
        return false;
    }
    const std::string path = request->GetPath();
    HashTablePtr headers = MakeHeaderTable(request->GetHeaders());
    const std::string clientData = ConvertMapToString(request->GetClientData());
    const std::string group = request->GetGroup();
    // Ours until the listener manager stores it; freed on every other way out.
    auto adapter = std::make_unique<TmdTransferListener>(request->GetListener(), group, path);
    const std::string url = request->GetUrl();
    const std::string dedupKey = request->GetDedupKey();

    auto service = TransferServiceProvider::GetInstance()->GetTransferService();
    int writer = -1;
    tmd::Transfer* transfer = TransferServiceListenerManager::GetInstance()->EnqueueAndAddListener(
        [&]() -> tmd::Transfer* {
            // No transfer of ours writes here: what lies at the path is an
            // earlier attempt's, and goes whatever the daemon answers.
            DeleteIfReadable(path);
            DeleteIfReadable(path + ".partial");
            const std::string& authName = AuthMethodNames().at(request->GetAuthMethod());
            const std::string& typeName = RequestTypeNames().at(request->GetRequestType());
            tmd::TransferRequestDescImpl desc(url.c_str(), authName.c_str(), "GET", path.c_str(), nullptr,
                                              request->GetPriority(), group.c_str(), headers.get(),
                                              kTransferClientBusName, nullptr, dedupKey.c_str(), clientData.c_str(),
                                              nullptr, request->GetProgressInterval(),
                                              static_cast<int>(request->GetAuthMethod()), typeName.c_str(),
                                              adapter.get(), true);
            return service->enqueue(desc);
        },
        adapter.get(), id, writer);
    headers.reset();

    if (transfer != nullptr) {
        adapter.release();  // now the listener manager's
        return true;
    }

    if (writer >= 0) {
        // The files at the path are that transfer's work in progress, not
        // an earlier attempt's: neither they nor the daemon were touched.
        LogError("Unable to enqueue Asset download to " + path + ": transfer " + std::to_string(writer) +
                     " is writing it",
                 __LINE__);
    } else {
        LogError("Unable to enqueue Asset download ", __LINE__);
    }
    // The daemon kept nothing of a refused transfer, so its adapter goes now.
    adapter.reset();
    auto listener = request->GetListener();
    if (listener) {
        try {
            listener->OnStatusUpdate(RefusedStatus(clientData));
        } catch (const std::exception& e) {
            LogError(std::string("Listener failed on a refused enqueue. Error type: ") + typeid(e).name(), __LINE__);
        } catch (...) {
            LogError("Listener failed on a refused enqueue. Error type: unknown", __LINE__);
        }
    }
    return false;
}

bool FileTransferManager::ModifyFileTransfer(int id, std::shared_ptr<FileTransferRequest> request) {
    if (!CheckFileTransferRequest(request)) {
        return false;
    }
    const std::string clientData = ConvertMapToString(request->GetClientData());
    const int priority = request->GetPriority();
    const std::string group = request->GetGroup();
    const int interval = request->GetProgressInterval();
    tmd::TransferModifyRequestDesc desc(id, priority, group.c_str(), kTransferClientBusName, nullptr,
                                        clientData.c_str(), interval);
    return TransferServiceProvider::GetInstance()->GetTransferService()->modify(desc);
}

void FileTransferManager::CancelFileTransfer(std::vector<int> ids) {
    TransferServiceListenerManager::GetInstance()->ObliterateKeepingListeners(std::move(ids), true);
}

void FileTransferManager::CancelFileTransferAndRemoveListeners(std::vector<int> ids) {
    TransferServiceListenerManager::GetInstance()->RemoveListener(std::move(ids), true);
}

std::shared_ptr<FileTransferStatus> ConvertToFileTransferRequest(tmd::TransferDetailStatusImpl* daemonStatus) {
    tmd::TransferStatus* base = daemonStatus;
    auto status = std::make_shared<FileTransferStatus>();
    status->SetTransferId(base->getTransferId());
    status->SetFileTransferStatusCode(static_cast<FileTransferStatusCodeEnum>(base->getStatusCode()));
    status->SetFileTransferResponseCode(daemonStatus->getResponseCode());
    status->SetFileTransferResponseHeaders(CopyHeaderTable(daemonStatus->getHeaders()));
    status->SetBytesFileTransferred(static_cast<long long>(daemonStatus->getByteTransferred()));
    status->SetTotalLength(static_cast<long long>(daemonStatus->getTotalLength()));
    status->SetOverallFileTransferRate(static_cast<long long>(daemonStatus->getOverallTransferRate()));
    status->SetCurrentFileTransferRate(static_cast<long long>(daemonStatus->getCurrentTransferRate()));
    status->SetFileTransferDeferredCode(static_cast<FileTransferDeferredCodeEnum>(base->getDeferredCode() & 0xFF));
    status->SetFileTransferErrorCode(static_cast<FileTransferErrorCodeEnum>(base->getErrorCode() & 0xFF));
    if (const char* body = base->getResponseBody()) {
        status->SetFileTransferResponseBody(body);
    }
    if (const char* clientData = daemonStatus->getClientData()) {
        status->SetClientData(clientData);
    }
    status->SetNumberOfServerFailures(daemonStatus->getNumServerFailure());
    if (const char* server = daemonStatus->getErrorServerName()) {
        status->SetErrorServerName(server);
    }
    if (const char* reason = daemonStatus->getDeleteReason()) {
        status->SetDeleteReason(reason);
    }
    return status;
}

bool HandleListenerProgress(std::shared_ptr<FileTransferListener> listener,
                            std::shared_ptr<FileTransferStatus> status) {
    // Read before the listener may change the status it was given.
    const int code = status->GetFileTransferStatusCode();
    const int id = status->GetTransferId();
    bool delivered = false;
    // This is a thread body: nothing may leave it, and a failing listener
    // must not keep a final report from retiring its transfer.
    try {
        if (listener) {
            listener->OnStatusUpdate(status);
        }
        delivered = true;
    } catch (const std::exception& e) {
        LogError("Listener failed on the status of transfer " + std::to_string(id) +
                     ". Error type: " + typeid(e).name(), __LINE__);
    } catch (...) {
        LogError("Listener failed on the status of transfer " + std::to_string(id) + ". Error type: unknown",
                 __LINE__);
    }
    try {
        if (IsFinal(code)) {
            TransferServiceListenerManager::GetInstance()->RemoveListener({id}, false);
        } else if (code == FILE_TRANSFER_STATUS_CANCELLED) {
            TransferServiceListenerManager::GetInstance()->RemoveListener({id}, true);
        }
    } catch (const std::exception& e) {
        LogError("Cannot retire transfer " + std::to_string(id) + ". Error type: " + typeid(e).name(), __LINE__);
    }
    return delivered;
}

}  // namespace ftm
