// The request headers and URLs particular to the content back ends: the
// header sets an asset's transfer carries, the correlation id tying a
// request to this device, the book and the moment, and the sidecar URL.
//
// Stateless: make one where needed. Every operation but GetAllHeaders may
// run on any thread, concurrently with any other; GetAllHeaders goes
// through one process-wide scratch map and takes a lock for it.
//
// Headers are added insert-if-absent: a name the map already holds keeps its
// value, so a caller's own "Accept" survives. Failures of GenerateZdpEndpoint,
// GenerateUrl and GetAllHeaders are logged and thrown onward as a text
// exception: a std::string (the standard exception's what()) thrown by value.
#ifndef PNCDM_ENDPOINTGENERATOR_H
#define PNCDM_ENDPOINTGENERATOR_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace pncdm {

class EndPointGenerator {
public:
    static const std::string X_PN_APPID;
    static const std::string PROXY_IDENTIFIER;
    static const std::string X_ZDP_ATTEMPT_COUNT;
    static const std::string X_ZDP_CORRELATION_ID;
    static const std::string ACCEPT_LANGUAGE;
    static const std::string ACCEPT_HEADER;
    static const std::string ACCEPT_FORMAT;
    static const std::string X_ZNTR_REQUEST_ID;
    static const std::string X_ACCEPT_TYPE;
    static const std::string X_ACCEPT_RESPONSE;
    static const std::string X_ZDP_COR_KEY;
    static const std::string X_ZDP_PFM_KEY;
    static const std::string X_ZDP_REASON;
    static const std::string SERVER_INSTRUCTION;
    static const std::string ARCHIVE_INSTRUCTION;
    static const std::string SIDECAR_DOWNLOAD;
    static const std::string KEY;
    static const std::string TYPE;
    static const std::string GUID;
    static const std::string DEVICE;
    // Keys of the dynamic configuration.
    static const char* const DYNCONFIG_COR_KEY;
    static const char* const DYNCONFIG_PFM_KEY;

    // Adds the ZDP set in this order: application id, attempt count,
    // language, request id (the millisecond stamp), "Accept", "X-ZDP-COR" and
    // "X-ZDP-PFM" from the dynamic configuration (each left out, with an
    // error line, when unset), the reason ("ArchivedItem" when `archived`,
    // else "ServerInstruction") and the correlation id (left out silently
    // when the device id is unavailable). Throws a std::string on failure.
    void GenerateZdpEndpoint(std::map<std::string, std::string>& headers, const std::string& cdeKey, bool archived);

    // Adds the application id and the correlation id (left out, with an
    // error line, when the device id is unavailable). Catches nothing.
    void GenerateCdeEndpoint(std::map<std::string, std::string>& headers, const std::string& cdeKey);

    // "APP:Reader:" + hash of the first line of "/proc/usid" (its newline
    // included) in upper-case hexadecimal + ":" + cdeKey + ":" + the stamp.
    // The empty text when the file cannot be opened or its first line is
    // empty. Catches nothing.
    std::string GenerateCorrelationId(const std::string& cdeKey);

    // Sets `url` to the URL builder's sidecar URL for the key, type, guid and
    // the stamp. Throws a std::string on failure; `url` is then unchanged.
    void GenerateUrl(const std::string& cdeKey, const std::string& cdeType, const std::string& guid, std::string& url);

    // Replaces the content of `headers` with the URL builder's common
    // headers. Throws a std::string on failure; `headers` is then unchanged.
    void GetAllHeaders(std::map<std::string, std::string>& headers);

    // The millisecond stamp of the moment (seconds, microseconds): seconds x
    // 1000 + microseconds / 1000, wrapped to 32 bits and read as signed.
    // Computed without overflow for any input.
    static std::int32_t StampOf(std::int64_t seconds, std::int64_t microseconds);
    // StampOf the current time of day, as decimal text.
    static std::string MillisecondStamp();

private:
    // Scratch space of GetAllHeaders, empty between calls.
    static std::map<std::string, std::string> all_headers;
    static std::mutex all_headers_mutex;
};

}  // namespace pncdm

#endif  // PNCDM_ENDPOINTGENERATOR_H
