#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "PagoraIpc/IpcMessage.h"

using namespace PagoraIpc;

namespace {

struct MessageCase {
    const char* name;
    std::function<std::unique_ptr<IpcMessage>()> make;
    std::uint32_t length;
    std::string bytes;  // expected payload; compared over `length`
    bool nullData;
};

TEST(IpcMessage, FormsHoldTheirBytesAndStartWithStatusZero) {
    static std::uint8_t borrowed[] = {'v', 'i', 'e', 'w'};
    const MessageCase cases[] = {
        {"string", [] { return std::make_unique<StringMessage>("abc"); }, 4, std::string("abc\0", 4), false},
        {"empty string keeps its NUL", [] { return std::make_unique<StringMessage>(""); }, 1, std::string(1, '\0'),
         false},
        {"raw view", [] { return std::make_unique<RawIpcMessage>(borrowed, 4); }, 4, "view", false},
        {"empty raw", [] { return std::make_unique<RawIpcMessage>(); }, 0, "", true},
        {"raw without bytes has no length", [] { return std::make_unique<RawIpcMessage>(nullptr, 9); }, 0, "", true},
        {"managed copy", [] { return std::make_unique<ManagedIpcMessage>("xyz", 3); }, 3, "xyz", false},
        {"empty managed", [] { return std::make_unique<ManagedIpcMessage>(); }, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        EXPECT_EQ(message->getStatus(), IpcStatus::Payload);
        EXPECT_EQ(static_cast<std::int32_t>(message->getStatus()), 0);
        ASSERT_EQ(message->length(), c.length);
        EXPECT_EQ(message->data() == nullptr, c.nullData);
        if (c.length > 0) {
            EXPECT_EQ(std::memcmp(message->data(), c.bytes.data(), c.length), 0);
        }
        message->setStatus(IpcStatus::Failed);
        EXPECT_EQ(static_cast<std::int32_t>(message->getStatus()), 3);
    }
}

TEST(IpcMessage, ManagedMessageOwnsACopy) {
    char source[] = "abc";
    ManagedIpcMessage message(source, 3);
    source[0] = 'z';
    EXPECT_EQ(message.data()[0], 'a');
}

}  // namespace
