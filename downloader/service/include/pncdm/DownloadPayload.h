// A request to download a whole book. A value: copied freely onto the
// threads that serve it. Immutable: safe to read from several threads.
#ifndef PNCDM_DOWNLOADPAYLOAD_H
#define PNCDM_DOWNLOADPAYLOAD_H

#include <string>

#include "pncdm/TodoItem.h"

namespace pncdm {

class DownloadPayload {
public:
    // Copies every text. `todo_item` is null for a plain download. The
    // payload never owns the item: neither a copy nor the destructor touches
    // it, every copy carries the same pointer, and the book's content state
    // manager adopts it into a shared pointer when it is created.
    DownloadPayload(const std::string& cde_key, const std::string& cde_type, const std::string& base_path,
                    const std::string& manifest_path, TodoItem* todo_item);

    std::string GetCdeKey() const;
    std::string GetCdeType() const;
    std::string GetBasePath() const;
    std::string GetManifestPath() const;
    // The pointer itself, possibly null.
    TodoItem* GetTodoItem() const;

    // "cde_key = K, cde_type = T, base_path = B, manifest_path = M", followed
    // by ", todo_item = " and the item's text when there is an item.
    std::string toString() const;

private:
    std::string cde_key;
    std::string cde_type;
    std::string base_path;
    std::string manifest_path;
    TodoItem* todo_item;
};

}  // namespace pncdm

#endif  // PNCDM_DOWNLOADPAYLOAD_H
