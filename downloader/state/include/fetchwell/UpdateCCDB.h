// Tells the local catalog that a book's download has ended (its entry's
// "isDownloading" becomes false). Stateless: make one where needed;
// separate objects may run on separate threads at once. Every exchange is
// bounded (2 s to connect, 5 s in all), so a stalled catalog delays the
// caller at most that long.
#ifndef FETCHWELL_UPDATECCDB_H
#define FETCHWELL_UPDATECCDB_H

#include <string>

class UpdateCCDB {
public:
    // Looks the entry's uuid up and sends the change. True when the catalog
    // took the change; false, with an error line, when the uuid could not be
    // had ("Exception occured in getting uuid: " + why; then no change is
    // sent) or the change failed ("curl request failed for update
    // downloadstatus" + why, an HTTP error status included). Never throws.
    bool UpdateBookDownloadStatus(const std::string& cdeKey, const std::string& cdeType);

    // Sets `uuid` to the "uuid" of the first entry with this key and type
    // that is not archived. Throws, `uuid` unchanged: std::logic_error when
    // the session token is unavailable; std::runtime_error "Curl request
    // error in getting response" + libcurl's text on a failed exchange (also
    // when no handle can be made); std::runtime_error "Curl request error:
    // failed to get uuid" when there is no entry, the reply is not JSON or
    // the entry has no non-empty string "uuid".
    void GetUuid(const std::string& cdeKey, const std::string& cdeType, std::string& uuid);

    // The formatted uuid query and change request, released by the receiver
    // with free(). Throw std::bad_alloc when out of memory.
    char* BuildUuidQuery(const std::string& cdeKey, const std::string& cdeType);
    char* BuildChangeRequest(const std::string& uuid);
};

#endif  // FETCHWELL_UPDATECCDB_H
