#include "pndk/db/KeyValueStorage.h"

namespace pndk {
namespace db {

// Out of line so that the class has one vtable and typeinfo, in the kit.
KeyValueStorage::~KeyValueStorage() = default;

} // namespace db
} // namespace pndk
