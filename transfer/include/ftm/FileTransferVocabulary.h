// Constant vocabulary of file transfers, shared by this library and the
// download service. Each table is built once per process, on its first use,
// so a caller may read it from any thread and from the constructor of a
// static object of its own without depending on initialisation order.
// The references stay valid until the process exits. Thread-safe.
#ifndef FTM_FILETRANSFERVOCABULARY_H
#define FTM_FILETRANSFERVOCABULARY_H

#include <map>
#include <string>

#include "ftm/FileTransferEnums.h"

namespace ftm {

// Transfer header constants, constant name to text:
// "X_PN_APPID", "TRANSFER_METHOD_PUT", "TRANSFER_METHOD_POST",
// "TRANSFER_PARALLEL_CLASS_ANY", "TRANSFER_PARALLEL_CLASS_COVER".
const std::map<std::string, std::string>& TransferHeaderConstants();

// Request type to the name the daemon expects ("request_download", "request_upload").
const std::map<FileTransferRequestTypeEnum, std::string>& RequestTypeNames();

// Authentication method to the name the daemon expects: "tokenAuth", or the
// empty text for no authentication (an entry, not a missing one).
const std::map<AuthMethodEnum, std::string>& AuthMethodNames();

// Network transport to its name ("ANY", "WAN", "WIFI").
const std::map<FileTransferTransportEnum, std::string>& TransportNames();

}  // namespace ftm

#endif  // FTM_FILETRANSFERVOCABULARY_H
