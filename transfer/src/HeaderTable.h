// Response headers of a daemon report as a map.
#ifndef FTM_SRC_HEADERTABLE_H
#define FTM_SRC_HEADERTABLE_H

#include <glib.h>

#include <map>
#include <string>

namespace ftm {

// Copies the table's (text, text) entries into a map; of keys that compare
// equal as texts, the first one the table yields keeps its value. A null
// table gives an empty map. Thread-safe: the process-wide scratch map it
// fills is guarded by a process-wide mutex.
std::map<std::string, std::string> CopyHeaderTable(GHashTable* table);

}  // namespace ftm

#endif  // FTM_SRC_HEADERTABLE_H
