#include "pncdm/DownloadPayload.h"

namespace pncdm {

DownloadPayload::DownloadPayload(const std::string& cde_key, const std::string& cde_type,
                                 const std::string& base_path, const std::string& manifest_path,
                                 TodoItem* todo_item)
    : cde_key(cde_key), cde_type(cde_type), base_path(base_path), manifest_path(manifest_path), todo_item(todo_item) {}

std::string DownloadPayload::GetCdeKey() const { return cde_key; }
std::string DownloadPayload::GetCdeType() const { return cde_type; }
std::string DownloadPayload::GetBasePath() const { return base_path; }
std::string DownloadPayload::GetManifestPath() const { return manifest_path; }
TodoItem* DownloadPayload::GetTodoItem() const { return todo_item; }

std::string DownloadPayload::toString() const {
    std::string text = "cde_key = " + cde_key + ", cde_type = " + cde_type + ", base_path = " + base_path +
                       ", manifest_path = " + manifest_path;
    if (todo_item != nullptr) {
        text += ", todo_item = " + todo_item->toString();
    }
    return text;
}

}  // namespace pncdm
