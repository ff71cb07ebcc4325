// Hooks of the library that vesk-cli uses beyond the public C API.
#ifndef VESK_SRC_INTERNAL_H
#define VESK_SRC_INTERNAL_H

#include <functional>
#include <string>
#include <vector>

#include "Types.h"

namespace vesk {
namespace detail {

// property name and a printable form of the value ("s:..", "i:..", or the
// hashes of a hash array)
using PropertyObserver = std::function<void(const std::string&, const std::string&)>;
// source service, event name, parameters
using EventObserver =
    std::function<void(const std::string&, const std::string&, const std::vector<Value>&)>;

// Called (on the dispatch thread, or on the caller's thread for a set from
// this process) for every set of a property that nobody registered.
void setPropertyObserver(VeskHandleStruct* handle, PropertyObserver observer);

// Every event of publisher and every announced set of its unregistered
// properties.
int watchPublisher(VeskHandleStruct* handle, const std::string& publisher,
                   EventObserver events, PropertyObserver properties);

std::string describeHasharray(const VeskHasharrayStruct& array);

}  // namespace detail
}  // namespace vesk

#endif  // VESK_SRC_INTERNAL_H
