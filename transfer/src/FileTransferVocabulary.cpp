#include "ftm/FileTransferVocabulary.h"

namespace ftm {

// Function-local statics: built on first use (thread-safe since C++11), so
// the download service's own static tables can copy from them at load time.

const std::map<std::string, std::string>& TransferHeaderConstants() {
    static const std::map<std::string, std::string> table{
        {"X_PN_APPID", "x-pn-appID"},
        {"TRANSFER_METHOD_PUT", "PUT"},
        {"TRANSFER_METHOD_POST", "POST"},
        {"TRANSFER_PARALLEL_CLASS_ANY", "*"},
        {"TRANSFER_PARALLEL_CLASS_COVER", "cover"},
    };
    return table;
}

const std::map<FileTransferRequestTypeEnum, std::string>& RequestTypeNames() {
    static const std::map<FileTransferRequestTypeEnum, std::string> table{
        {FILE_TRANSFER_REQUEST_DOWNLOAD, "request_download"},
        {FILE_TRANSFER_REQUEST_UPLOAD, "request_upload"},
    };
    return table;
}

const std::map<AuthMethodEnum, std::string>& AuthMethodNames() {
    static const std::map<AuthMethodEnum, std::string> table{
        {AUTH_METHOD_TOKEN, "tokenAuth"},
        {AUTH_METHOD_NONE, ""},
    };
    return table;
}

const std::map<FileTransferTransportEnum, std::string>& TransportNames() {
    static const std::map<FileTransferTransportEnum, std::string> table{
        {FILE_TRANSFER_TRANSPORT_ANY, "ANY"},
        {FILE_TRANSFER_TRANSPORT_WAN, "WAN"},
        {FILE_TRANSFER_TRANSPORT_WIFI, "WIFI"},
    };
    return table;
}

}  // namespace ftm
