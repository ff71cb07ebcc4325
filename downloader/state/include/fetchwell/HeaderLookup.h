// Looks a response header up by name as HTTP compares names: without regard
// to case. Servers spell names as they like ("Content-type", "Etag"); the
// transfer reports hand them over as received. Stateless and thread-safe.
#ifndef FETCHWELL_HEADERLOOKUP_H
#define FETCHWELL_HEADERLOOKUP_H

#include <map>
#include <optional>
#include <string>

namespace fetchwell {

// The value of header `name` in `headers`: an entry spelled exactly so
// first, else the first (in map order) that differs only in ASCII case;
// nullopt when none does.
std::optional<std::string> FindHeader(const std::map<std::string, std::string>& headers, const std::string& name);

}  // namespace fetchwell

#endif  // FETCHWELL_HEADERLOOKUP_H
