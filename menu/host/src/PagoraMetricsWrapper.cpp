#include "aaMenuApp/PagoraMetricsWrapper.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <istream>
#include <locale>
#include <locale.h>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "pndk/metrics/Payload.h"

namespace aaMenuApp {

namespace {

// Set by the exit handler: from then on a queued record is dropped instead
// of being posted while the process tears its static objects down (the
// kit's default client among them).
std::atomic<bool> exiting{false};

void dropQueuedRecords() { exiting.store(true); }

// gtk_init adopts the user's locale, under which a "C" library number
// reader would take "1.5" for 1. Property texts are always written the "C"
// way, so they are read that way too, whatever the process locale.
locale_t classicLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Whether reading one T as formatted stream input, then skipping blanks,
// reaches the end of the text. Reaching it counts even when the reading
// itself failed there ("", "-", a number out of range): the conversion
// that follows then throws.
template <typename T>
bool readsToEnd(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    in >> std::ws;
    return in.eof();
}

// std::stof in the "C" locale: the same prefixes, stop rule and errors.
float toFloat(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const int savedErrno = errno;
    errno = 0;
    const float value = ::strtof_l(begin, &end, classicLocale());
    const bool outOfRange = errno == ERANGE;
    errno = savedErrno;
    if (end == begin) {
        throw std::invalid_argument("stof");
    }
    if (outOfRange) {
        throw std::out_of_range("stof");
    }
    return value;
}

// Adds the property with the kind its text reads as: an int, else a float
// (widened), else the text itself. Throws when a text that reads as a
// number to its end cannot be converted.
void addTypedProperty(pndk::metrics::Payload& payload, const std::string& name, const std::string& text) {
    if (readsToEnd<int>(text)) {
        payload.addProperty(name, std::stoi(text));
    } else if (readsToEnd<float>(text)) {
        payload.addProperty(name, static_cast<double>(toFloat(text)));
    } else {
        payload.addProperty(name, text);
    }
}

}  // namespace

PagoraMetricsWrapper& PagoraMetricsWrapper::getInstance() {
    // Never deleted, see the class comment. The exit handler is registered
    // after the kit's emitter and client exist, so it runs before they go.
    static PagoraMetricsWrapper* const instance = [] {
        auto* wrapper = new PagoraMetricsWrapper();
        std::atexit(dropQueuedRecords);
        return wrapper;
    }();
    return *instance;
}

PagoraMetricsWrapper::PagoraMetricsWrapper()
    : metricsClient(pndk::metrics::Metrics::GetInstance()), executor("MetricsSender", 1) {}

PagoraMetricsWrapper::~PagoraMetricsWrapper() = default;

void PagoraMetricsWrapper::emit(std::string schema, std::string info) {
    // The future is not kept: nobody waits for a record. A task posted to a
    // stopped executor is dropped by it.
    executor.post("emit", [this, schema = std::move(schema), info = std::move(info)]() {
        if (exiting.load()) {
            return;
        }
        try {
            sendInfo(schema, info);
        } catch (...) {
            // The record is lost; the worker goes on with the next one.
        }
    });
}

void PagoraMetricsWrapper::emit(std::string schema, utils::json::JsonContainer data) {
    // A moved-in handle may still share its document with the caller, who
    // may go on changing it on this thread; the task gets a copy of its own,
    // taken here.
    utils::json::JsonContainer own(static_cast<const utils::json::JsonContainer&>(data));
    executor.post("emit", [this, schema = std::move(schema), own = std::move(own)]() mutable {
        if (exiting.load()) {
            return;
        }
        try {
            sendData(schema, own);
        } catch (...) {
            // Input that cannot become properties sends nothing, as does a
            // client that fails; the worker goes on with the next record.
        }
    });
}

void PagoraMetricsWrapper::sendInfo(const std::string& schema, const std::string& info) {
    pndk::metrics::Payload payload(schema, 0);
    payload.addProperty("info", info);
    metricsClient->EmitRecord(payload);
}

void PagoraMetricsWrapper::sendData(const std::string& schema, utils::json::JsonContainer& data) {
    pndk::metrics::Payload payload(schema, 0);
    if (data.isValue() && data.size() != 0) {
        // Every member is converted before the record goes, so a member that
        // fails leaves the whole record unsent.
        const std::unordered_map<std::string, std::string> texts = data.getValuesToMap<std::string>();
        for (const auto& entry : texts) {
            addTypedProperty(payload, entry.first, entry.second);
        }
    }
    metricsClient->EmitRecord(payload);
}

}  // namespace aaMenuApp
