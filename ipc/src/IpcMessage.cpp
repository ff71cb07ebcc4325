#include "PagoraIpc/IpcMessage.h"

#include <cstring>
#include <utility>

namespace PagoraIpc {

IpcMessage::~IpcMessage() = default;

IpcStatus IpcMessage::getStatus() const { return status_; }

void IpcMessage::setStatus(IpcStatus status) { status_ = status; }

RawIpcMessage::RawIpcMessage(std::uint8_t* data, std::uint32_t length) : data_(data), length_(data ? length : 0) {}

RawIpcMessage::~RawIpcMessage() = default;

std::uint8_t* RawIpcMessage::data() { return data_; }

std::uint32_t RawIpcMessage::length() const { return length_; }

ManagedIpcMessage::ManagedIpcMessage(const void* data, std::uint32_t length) {
    if (data && length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bytes_.assign(bytes, bytes + length);
    }
}

ManagedIpcMessage::ManagedIpcMessage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

ManagedIpcMessage::~ManagedIpcMessage() = default;

std::uint8_t* ManagedIpcMessage::data() { return bytes_.empty() ? nullptr : bytes_.data(); }

std::uint32_t ManagedIpcMessage::length() const { return static_cast<std::uint32_t>(bytes_.size()); }

}  // namespace PagoraIpc
