#pragma once

#include "pagora/tallyport/TallyportClient.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pagora {
namespace network {
class HttpClient;
}

namespace tallyport {

class RecordSender;

// Posts records to the local metrics daemon, every field in the query
// string of one POST with an empty body. The posts leave one after the
// other from a thread of the client's own, so no thread that emits a record
// ever waits for the daemon, however slow it is.
//
// Thread-safe: records may be emitted from several threads at once.
class TallyportClientEink : public TallyportClient {
public:
    static constexpr std::uint16_t kDaemonPort = 7668;
    // Records waiting for the daemon, at most. One record is a few hundred
    // bytes; a daemon that answers at once never has more than a few waiting.
    static constexpr std::size_t kQueueCapacity = 64;
    // How long the destructor lets the waiting records leave.
    static constexpr std::chrono::milliseconds kFlushTime{200};

    TallyportClientEink();
    // Only tests use another port than the daemon's, or their own HTTP
    // client.
    explicit TallyportClientEink(std::uint16_t port);
    TallyportClientEink(std::uint16_t port, std::shared_ptr<network::HttpClient> httpClient);
    // A test that must see every record leave, however loaded the machine,
    // gives the destructor more time than kFlushTime.
    TallyportClientEink(std::uint16_t port, std::shared_ptr<network::HttpClient> httpClient,
                        std::chrono::milliseconds flushTime);
    // Lets the waiting records leave for at most kFlushTime, then aborts the
    // post in flight and drops the rest, counted as below. No record may be
    // emitted meanwhile.
    ~TallyportClientEink() override;

    // Turns the record into its request at once (fields added to the
    // payload's builder later are not sent) and queues it; returns without
    // waiting for the daemon. Sends nothing for an empty payload or one
    // without fields. A failed post is printed on standard error and the
    // record is dropped. When kQueueCapacity records wait already, the
    // oldest of them is dropped; one line on standard error counts the
    // records dropped so before the next post.
    void EmitRecord(std::shared_ptr<const Payload> payload) const override;

    // Waits until every record emitted before the call has been posted or
    // dropped; false when `limit` passed first. Any thread.
    bool waitUntilSent(std::chrono::milliseconds limit) const;

    // Percent-encodes every byte except ASCII letters, digits and "-._~".
    std::string encodeUrlString(const std::string& text) const;

    // The text a double field is sent as.
    static std::string doubleText(double value);

private:
    // The query string for `payload`, or "" when nothing is to be sent.
    std::string buildQuery(const Payload& payload) const;

    std::shared_ptr<network::HttpClient> httpClient_;
    std::string endpoint_;
    std::unique_ptr<RecordSender> sender_;
};

}  // namespace tallyport
}  // namespace pagora
