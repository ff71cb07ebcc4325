// The todo service's identification of a download request. It travels with
// the download untouched until the completion report goes back.
// A plain immutable record: safe to read from several threads at once.
#ifndef PNCDM_TODOITEM_H
#define PNCDM_TODOITEM_H

#include <string>

namespace pncdm {

class TodoItem {
public:
    // Copies every text; an empty text is a valid value.
    TodoItem(const std::string& topic, const std::string& id, const std::string& hash,
             const std::string& local_dedup_key, const std::string& schedule_reason,
             const std::string& customer_id, const std::string& title);

    std::string GetTopic() const;
    std::string GetId() const;
    std::string GetHash() const;
    std::string GetLocalDedupKey() const;
    std::string GetScheduleReason() const;
    std::string GetCustomerId() const;
    std::string GetTitle() const;

    // "topic_ = <topic>, id_ = <id>, ..., title = <title>": all seven fields,
    // empty ones too, values unchanged, no trailing separator.
    std::string toString() const;

private:
    std::string topic_;
    std::string id_;
    std::string hash_;
    std::string local_dedup_key_;
    std::string schedule_reason_;
    std::string customer_id_;
    std::string title;
};

}  // namespace pncdm

#endif  // PNCDM_TODOITEM_H
