// Fetches a book's catalog entry as the client data that travels with each
// of its transfers. Stateless: make one where needed; separate objects may
// run on separate threads at once.
#ifndef FETCHWELL_CLIENTDATAGENERATOR_H
#define FETCHWELL_CLIENTDATAGENERATOR_H

#include <map>
#include <string>

class ClientDataGenerator {
public:
    // Queries the catalog for the entry of (cdeKey, cdeType) and adds its
    // keys to `clientData` insert-if-absent (ClientDataHelper). Throws what
    // ClientDataHelper::FetchClientData throws; no entry is no failure.
    void GenerateClientData(const std::string& cdeKey, const std::string& cdeType,
                            std::map<std::string, std::string>& clientData);

    // The formatted query for entries with this key and type, released by
    // the receiver with free(). Throws std::bad_alloc when out of memory.
    char* BuildQueryRequest(const std::string& cdeKey, const std::string& cdeType);
};

#endif  // FETCHWELL_CLIENTDATAGENERATOR_H
