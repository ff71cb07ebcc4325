#include "pncdm/TodoItem.h"

namespace pncdm {

TodoItem::TodoItem(const std::string& topic, const std::string& id, const std::string& hash,
                   const std::string& local_dedup_key, const std::string& schedule_reason,
                   const std::string& customer_id, const std::string& title)
    : topic_(topic),
      id_(id),
      hash_(hash),
      local_dedup_key_(local_dedup_key),
      schedule_reason_(schedule_reason),
      customer_id_(customer_id),
      title(title) {}

std::string TodoItem::GetTopic() const { return topic_; }
std::string TodoItem::GetId() const { return id_; }
std::string TodoItem::GetHash() const { return hash_; }
std::string TodoItem::GetLocalDedupKey() const { return local_dedup_key_; }
std::string TodoItem::GetScheduleReason() const { return schedule_reason_; }
std::string TodoItem::GetCustomerId() const { return customer_id_; }
std::string TodoItem::GetTitle() const { return title; }

std::string TodoItem::toString() const {
    return "topic_ = " + topic_ + ", id_ = " + id_ + ", hash_ = " + hash_ + ", local_dedup_key_ = " +
           local_dedup_key_ + ", schedule_reason_ = " + schedule_reason_ + ", customer_id_ = " + customer_id_ +
           ", title = " + title;
}

}  // namespace pncdm
