// Runs a client-data query against the local catalog and turns the first
// entry of its reply into client data. Stateless: make one where needed;
// separate objects may run on separate threads at once.
#ifndef FETCHWELL_CLIENTDATAHELPER_H
#define FETCHWELL_CLIENTDATAHELPER_H

#include <cstddef>
#include <map>
#include <string>

class ClientDataHelper {
public:
    // A catalog title longer than this is cut to it before use.
    static constexpr std::size_t kMaxTitleBytes = 151;

    // Posts `query` (taken: released with free() on every path) to the
    // catalog's "/query" and adds the first entry's keys to `clientData`
    // (ParseResponse). Failures:
    //   no libcurl handle          returns, clientData unchanged, no log line
    //   session token unavailable  std::logic_error
    //   any libcurl error, a null query, no reply within the time-out, a
    //   reply above 4 MiB          std::runtime_error "Curl request error in
    //                              getting response" + libcurl's text
    //   no entry, reply not JSON   "CCDB entry could'nt be found" logged,
    //                              clientData unchanged
    void FetchClientData(char* query, const std::string& cdeKey, const std::string& cdeType,
                         std::map<std::string, std::string>& clientData);

    // Adds, insert-if-absent and in this order, the keys of the first element
    // of the reply's "values": "title" (titles[0].display, cut to 151 bytes,
    // then sanitised), "language", "collationTitle" (only when titles[0] has
    // a member), "credit" (credits[0].name.display), "thumbnailLocation",
    // and "publicationDate" and "isArchived" as cJSON prints their values.
    // A member that is missing or of another form is skipped. Returns false,
    // clientData unchanged, when the reply has no first entry or is not JSON.
    bool ParseResponse(const std::string& reply, std::map<std::string, std::string>& clientData);
};

#endif  // FETCHWELL_CLIENTDATAHELPER_H
