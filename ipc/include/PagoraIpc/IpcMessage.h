#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PagoraIpc {

// Outcome carried by every message. Only these values are ever produced.
enum class IpcStatus : std::int32_t {
    Payload = 0,    // the message carries bytes (every freshly built message)
    NoPayload = 2,  // 200 with an empty body, 400, or a send refused before it went out
    Failed = 3,     // any other HTTP status or a transport failure
};

// A block of payload bytes plus a status; the unit that crosses the wire.
class IpcMessage {
public:
    IpcMessage() = default;
    virtual ~IpcMessage();

    virtual std::uint8_t* data() = 0;
    virtual std::uint32_t length() const = 0;
    virtual IpcStatus getStatus() const;
    virtual void setStatus(IpcStatus status);

protected:
    IpcMessage(const IpcMessage&) = default;
    IpcMessage& operator=(const IpcMessage&) = default;

private:
    IpcStatus status_ = IpcStatus::Payload;
};

// Borrows bytes owned elsewhere; valid only while they are.
class RawIpcMessage : public IpcMessage {
public:
    RawIpcMessage() = default;
    RawIpcMessage(std::uint8_t* data, std::uint32_t length);
    ~RawIpcMessage() override;

    std::uint8_t* data() override;
    std::uint32_t length() const override;

private:
    std::uint8_t* data_ = nullptr;
    std::uint32_t length_ = 0;
};

// Holds its own copy of the bytes.
class ManagedIpcMessage : public IpcMessage {
public:
    ManagedIpcMessage() = default;
    ManagedIpcMessage(const void* data, std::uint32_t length);
    explicit ManagedIpcMessage(std::vector<std::uint8_t> bytes);
    ~ManagedIpcMessage() override;

    std::uint8_t* data() override;
    std::uint32_t length() const override;

private:
    std::vector<std::uint8_t> bytes_;
};

// Text message for users of the library; compiled into the caller. The
// terminating NUL travels with the text, so the receiver can read the
// payload as a C string.
class StringMessage : public IpcMessage {
public:
    explicit StringMessage(const std::string& text) : text_(text) {}

    std::uint8_t* data() override { return reinterpret_cast<std::uint8_t*>(text_.data()); }
    std::uint32_t length() const override { return static_cast<std::uint32_t>(text_.size() + 1); }

private:
    std::string text_;
};

}  // namespace PagoraIpc
