// The six enumerations of a file transfer. Their values are fixed: they
// travel to and from the transfer daemon and are stored by the download
// service. Enumerator names are ours; callers rely only on the values.
#ifndef FTM_FILETRANSFERENUMS_H
#define FTM_FILETRANSFERENUMS_H

#include <cstdint>

namespace ftm {

enum FileTransferRequestTypeEnum : std::uint8_t {
    FILE_TRANSFER_REQUEST_DOWNLOAD = 0,
    FILE_TRANSFER_REQUEST_UPLOAD = 1,
};

enum AuthMethodEnum : std::uint8_t {
    AUTH_METHOD_TOKEN = 0,
    AUTH_METHOD_NONE = 1,
};

enum FileTransferTransportEnum : std::uint8_t {
    FILE_TRANSFER_TRANSPORT_ANY = 0,
    FILE_TRANSFER_TRANSPORT_WAN = 1,
    FILE_TRANSFER_TRANSPORT_WIFI = 2,
};

// The daemon's transfer states. Only the named ones mean something to this
// library and its user; every other value (negative ones too) is an
// intermediate state that is passed through unchanged.
enum FileTransferStatusCodeEnum : std::int32_t {
    FILE_TRANSFER_STATUS_ENDED = 0,          // ends the transfer
    FILE_TRANSFER_STATUS_COMPLETED = 8,      // the file arrived whole
    FILE_TRANSFER_STATUS_FAILED = 9,         // also: could not be enqueued
    FILE_TRANSFER_STATUS_NOT_MODIFIED = 304, // counts as completed; not final here
    FILE_TRANSFER_STATUS_CANCELLED = 1000,   // ends the transfer as a cancel does
};

// The daemon's error codes, passed through unchanged.
enum FileTransferErrorCodeEnum : std::uint8_t {
    FILE_TRANSFER_ERROR_NONE = 0,
};

// The daemon's reasons for deferring a transfer, passed through unchanged.
enum FileTransferDeferredCodeEnum : std::uint8_t {
    FILE_TRANSFER_NOT_DEFERRED = 0,
};

}  // namespace ftm

#endif  // FTM_FILETRANSFERENUMS_H
