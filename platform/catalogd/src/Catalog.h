// The fake catalog's entries and the two requests it understands. Not
// thread-safe: the daemon serves one request at a time.
#ifndef CATALOGD_CATALOG_H
#define CATALOGD_CATALOG_H

#include <string>

struct cJSON;

namespace catalogd {

struct Reply {
    int status = 200;
    std::string body;
};

class Catalog {
public:
    Catalog();
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Takes the entries from a JSON array of objects. Returns false (entries
    // unchanged) with `error` set when the text is anything else.
    bool Load(const std::string& text, std::string& error);

    // {"type": "QueryRequest", "filter": {"And": [{"Equals": {"path": P,
    // "value": V}}, ...]}} -> 200 {"values": [every entry whose member P
    // equals V for each condition]}; V is a string or a boolean and matches
    // only a member of the same type. Anything else: 400.
    Reply Query(const std::string& body) const;

    // {"commands": [{"update": {"uuid": U, member: value, ...}}, ...]} ->
    // sets the members on every entry whose "uuid" is U, then 200 {}.
    // A malformed request changes nothing: 400.
    Reply Change(const std::string& body);

private:
    cJSON* entries_;
};

}  // namespace catalogd

#endif  // CATALOGD_CATALOG_H
