#include "tmd/TransferModifyRequestDesc.h"
#include "tmd/TransferRequestDescImpl.h"

namespace tmd {
namespace {

std::optional<std::string> copy(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

void copyHeader(gpointer key, gpointer value, gpointer user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    // A table may hold a null value; it is sent as an empty one.
    if (key) headers->emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
}

}  // namespace

TransferRequestDescImpl::TransferRequestDescImpl(const char* url, const char* authMethod, const char* method,
                                                 const char* path, const char* reserved5, int priority,
                                                 const char* group, GHashTable* headers, const char* serviceName,
                                                 const char* reserved10, const char* dedupKey, const char* clientData,
                                                 const char* reserved13, int progressInterval, int authMethodNumber,
                                                 const char* requestType, TransferListener* listener, bool reserved18)
    : url_(copy(url)),
      authMethod_(copy(authMethod)),
      method_(copy(method)),
      path_(copy(path)),
      reserved5_(copy(reserved5)),
      priority_(priority),
      group_(copy(group)),
      serviceName_(copy(serviceName)),
      reserved10_(copy(reserved10)),
      dedupKey_(copy(dedupKey)),
      clientData_(copy(clientData)),
      reserved13_(copy(reserved13)),
      progressInterval_(progressInterval),
      authMethodNumber_(authMethodNumber),
      requestType_(copy(requestType)),
      listener_(listener),
      reserved18_(reserved18) {
    if (headers) {
        headers_.emplace();
        g_hash_table_foreach(headers, copyHeader, &*headers_);
    }
}

TransferModifyRequestDesc::TransferModifyRequestDesc(int transferId, int priority, const char* group,
                                                     const char* serviceName, const char* reserved5,
                                                     const char* clientData, int progressInterval)
    : transferId_(transferId),
      priority_(priority),
      group_(copy(group)),
      serviceName_(copy(serviceName)),
      reserved5_(copy(reserved5)),
      clientData_(copy(clientData)),
      progressInterval_(progressInterval) {}

}  // namespace tmd
