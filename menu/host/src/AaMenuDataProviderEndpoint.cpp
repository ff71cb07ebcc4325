// The reader's side of the data module: the JSON-RPC requests on the menu's
// messaging port, the one request the menu sends back, the book-open
// document and the two device-bus events.
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "DataProviderSupport.h"
#include "PagoraIpc/IpcServer.h"
#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/Glyphora.h"
#include "aaMenuApp/PagoraMetricsWrapper.h"
#include "devicepath/DevicePath.h"
#include "utils/Exception.h"

namespace aaMenuApp {

using utils::json::JsonContainer;
using dataprovider::holdsContent;
using dataprovider::kTag;
using dataprovider::logError;
using dataprovider::logInfo;
using State = aaMenuAppEnum::LifecycleState;
using Event = aaMenuAppEnum::LifecycleEvent;

namespace {

const char* const kContextFile = "/var/local/wpp/getBookOpenParams.json";
const char* const kEnvelopeFailure = "Failed to parse json or get msg id";
// A failure after a good envelope: the reader learns that its request did
// not go through, nothing more.
const char* const kHandlerFailure = "Failed to handle request";
const char* const kInvalidContext =
    "Open Aa Menu request received without open book request, and context file is invalid";
const char* const kBypassOpening =
    "Open Aa Menu request received without open book request, but context file is there. Bypass opening";
constexpr int kServerError = 500;
// How long the lifecycle waits after a book open for the open-menu request.
constexpr unsigned int kOpenBookPauseMs = 2000;

// Bodies go to the log cut to this many bytes: the log lives in memory on
// the device, and a request may be as large as the server takes.
constexpr std::size_t kLoggedBodyLimit = 1024;

// `head` and the body as the log shows it: whole up to the limit, else its
// first bytes (never half a UTF-8 character) and its full size. Two such
// lines go out with every request: made in one piece.
std::string lineWithBody(const char* head, const std::string& body) {
    std::string line = head;
    if (body.size() <= kLoggedBodyLimit) {
        line += body;
        return line;
    }
    std::size_t cut = kLoggedBodyLimit;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    line.append(body, 0, cut);
    line += " \xE2\x80\xA6 (";
    line += std::to_string(body.size());
    line += " bytes)";
    return line;
}

// Where the book-open document is; the reader asks for it often.
const std::string& contextPath() {
    static const std::string* path = new std::string(devicepath::path(kContextFile));
    return *path;
}

// The book-open document as text, or false when it cannot be read.
bool readContextText(std::string& text) {
    std::ifstream file(contextPath(), std::ios::binary);
    if (!file) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// The book-open document as last parsed. The reader writes the file once
// per book but may ask for it many times, so it is parsed again only when
// the file is another one, or its size or modification time changed.
struct ContextCache {
    std::mutex mutex;
    bool held = false;
    struct stat version {};
    JsonContainer document;
};

ContextCache& contextCache() {
    static ContextCache* cache = new ContextCache();  // requests may come in while the program ends
    return *cache;
}

bool sameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A file system stamps writes with a coarse clock (a tick, or a whole
// second on some), so a second write of the same size within the same tick
// leaves the stamp as it was. A version is kept only once its stamp is a
// second behind the time it was read; until then the file is read each time.
bool settled(const struct stat& version, const struct timespec& readAt) {
    return version.st_mtim.tv_sec + 1 < readAt.tv_sec ||
           (version.st_mtim.tv_sec + 1 == readAt.tv_sec && version.st_mtim.tv_nsec <= readAt.tv_nsec);
}

// The document as the failure log shows it: its compact JSON when it parses,
// else its own text.
std::string contextForLog() {
    std::string text;
    if (!readContextText(text)) {
        return "null";
    }
    try {
        return JsonContainer::parseJson(text).toJson();
    } catch (...) {
        return text;
    }
}

// The message text: the body up to its first zero byte or its end.
std::string messageText(PagoraIpc::IpcMessage* message) {
    if (message == nullptr) {
        return std::string();
    }
    const char* bytes = reinterpret_cast<const char*>(message->data());
    const std::uint32_t length = message->length();
    if (bytes == nullptr || length == 0) {
        return std::string();
    }
    const void* zero = std::memchr(bytes, '\0', length);
    return std::string(bytes, zero != nullptr ? static_cast<const char*>(zero) - bytes : length);
}

JsonContainer newReply() {
    JsonContainer reply = JsonContainer::createJsonObject();
    reply.insert("jsonrpc", std::string("2.0"));
    return reply;
}

}  // namespace

void AaMenuDataProvider::initIpcConnection() {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "initIpcConnection");
    ipcServer = PagoraIpc::IpcServer::getInstance(MENU_PORT, false);
    ipcConnection = ipcServer->createConnection(READER_PORT);
    veskWrapper = PagoraIpc::VeskWrapper::getDefaultInstance();
    registerRequestHandlers();
    veskWrapper->listenToEvent("com.tamsel.zvr", "zvJustify", this,
                               &AaMenuDataProvider::handleJustificationEnableStateChange);
    veskWrapper->listenToEvent("com.tamsel.userFontsScan", "FontsUpdate", this,
                               &AaMenuDataProvider::handleSideloadableFontListChange);
}

void AaMenuDataProvider::registerRequestHandlers() {
    regEventHandler("GetOpenBookParams", &AaMenuDataProvider::handleOpenBookRequest);
    regEventHandler("OpenAaDialog", &AaMenuDataProvider::handleOpenAaMenuRequest);
    regEventHandler("SendSettingsOnOTA", &AaMenuDataProvider::handleSettingsMigrationRequest);
    regEventHandler("SetFontSizeId", &AaMenuDataProvider::handleFontSizeChangeRequest);
    regEventHandler("EnableGlossa", &AaMenuDataProvider::handleGlossaEnableRequest);
    regEventHandler("SetReadingProgress", &AaMenuDataProvider::handleReadingProgressChangeRequest);
    regEventHandler("CloseBookNotify", &AaMenuDataProvider::handleCloseBookNotify);
}

template <typename Handler>
void AaMenuDataProvider::regEventHandler(const std::string& name, Handler handler) {
    regEventHandlerImpl(name, [this, handler](JsonContainer request, JsonContainer reply) {
        return (this->*handler)(std::move(request), std::move(reply));
    });
}

void AaMenuDataProvider::regEventHandlerImpl(std::string name, RequestHandler handler) {
    MessageHandler envelope = [this, name, handler](PagoraIpc::IpcMessage* message) {
        return runEnvelope(name, handler, message);
    };
    requestHandlers[name] = envelope;
    if (ipcConnection) {
        ipcConnection->listenToEvent(name, std::move(envelope));
    }
}

std::unique_ptr<PagoraIpc::IpcMessage> AaMenuDataProvider::handleIncomingRequest(const std::string& name,
                                                                                PagoraIpc::IpcMessage* message) {
    return requestHandlers.at(name)(message);
}

std::unique_ptr<PagoraIpc::IpcMessage> AaMenuDataProvider::runEnvelope(const std::string& name,
                                                                       const RequestHandler& handler,
                                                                       PagoraIpc::IpcMessage* message) {
    const std::string text = messageText(message);
    logInfo(lineWithBody("Message received: ", text), __LINE__);

    JsonContainer request;
    std::string id;
    bool understood = false;
    // Text that is not JSON is checked without an exception: it is the
    // commonest bad request, and unwinding costs more than the parse.
    if (JsonContainer::tryParseJson(text, request)) {
        try {
            id = request["id"].getValue<std::string>();
            understood = true;
        } catch (const std::exception&) {
            // A request that is not an object, or no usable id: the handler
            // does not run.
        }
    }

    std::string answer;
    if (!understood) {
        // It carries no id, so it is the same text every time.
        static const std::string failed = returnError(newReply(), kEnvelopeFailure, kServerError).toJson();
        answer = failed;
    } else {
        JsonContainer reply = newReply();
        reply.insert("id", id);
        try {
            reply = handler(std::move(request), std::move(reply));
        } catch (const std::exception& e) {
            logError("Failed to handle " + name + ": " + e.what(), __LINE__);
            reply = newReply();
            reply.insert("id", id);
            reply = returnError(std::move(reply), kHandlerFailure, kServerError);
        } catch (...) {
            logError("Failed to handle " + name, __LINE__);
            reply = newReply();
            reply.insert("id", id);
            reply = returnError(std::move(reply), kHandlerFailure, kServerError);
        }
        answer = reply.toJson();
    }

    auto response = std::make_unique<PagoraIpc::StringMessage>(answer);
    logInfo(lineWithBody("Response message: ", answer), __LINE__);
    return response;
}

JsonContainer AaMenuDataProvider::returnError(JsonContainer reply, std::string message, int code) {
    JsonContainer error = JsonContainer::createJsonObject();
    error.insert("code", code);
    error.insert("message", message);
    reply.insert("error", std::move(error));
    return reply;
}

void AaMenuDataProvider::sendJavaEvent(std::string name, const char* key, JsonContainer value) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "sendJavaEvent");
    const unsigned long long number = g_globalMsgId.fetch_add(1);
    char id[32];
    std::snprintf(id, sizeof id, "%llu", number);

    JsonContainer request = JsonContainer::createJsonObject();
    request.insert("jsonrpc", std::string("2.0"));
    request.insert("id", std::string(id));
    request.insert("method", name);
    request.insert("return_type", std::string("boolean"));
    request.insert(std::string(key), std::move(value));

    logInfo("Send " + name + " event.", __LINE__);
    if (!ipcConnection) {
        return;
    }
    // The reader's answer carries nothing the menu uses; a refused or
    // failed send is not retried.
    ipcConnection->sendEvent(name, std::make_shared<PagoraIpc::StringMessage>(request.toJson()));
}

JsonContainer AaMenuDataProvider::readContextFromCache() {
    ContextCache& cache = contextCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    struct timespec readAt {};
    clock_gettime(CLOCK_REALTIME, &readAt);
    // Taken before the text: a write after it shows at the next request.
    struct stat version {};
    if (::stat(contextPath().c_str(), &version) != 0) {
        cache.held = false;
        return JsonContainer();
    }
    if (cache.held && sameVersion(cache.version, version)) {
        return JsonContainer(cache.document);  // a deep copy: callers may change theirs
    }
    cache.held = false;
    std::string text;
    if (!readContextText(text)) {
        return JsonContainer();
    }
    JsonContainer document = JsonContainer::parseJson(text);
    if (settled(version, readAt)) {
        cache.document = document;
        cache.version = version;
        cache.held = true;
    }
    return document;
}

JsonContainer AaMenuDataProvider::initSDK() {
    JsonContainer context;
    std::string failure;
    try {
        context = readContextFromCache();
        if (!holdsContent(context)) {
            return JsonContainer();
        }
        std::lock_guard<std::mutex> lock(dataMutex);
        return bridge->onBookOpen(std::move(context));
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    // The mutex is free again here.
    logError("FATAL: failed to init sdk with json string:" + contextForLog(), __LINE__);
    logError("    Error: " + failure, __LINE__);
    throw std::exception();
}

JsonContainer AaMenuDataProvider::handleOpenBookRequest(JsonContainer, JsonContainer reply) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "handleOpenBookRequest");
    JsonContainer settings = initSDK();
    if (holdsContent(settings)) {
        reply.insert("params", std::move(settings));
    }
    if (application != nullptr) {
        application->yieldLifecycleEventInMS(kOpenBookPauseMs);
        application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    }
    return reply;
}

JsonContainer AaMenuDataProvider::handleOpenAaMenuRequest(JsonContainer, JsonContainer reply) {
    if (application != nullptr && application->getCurrentState() == State::IDLE) {
        bool valid = false;
        try {
            JsonContainer context = readContextFromCache();
            valid = holdsContent(context);
        } catch (const std::exception&) {
            // A document that does not parse is no context.
        }
        if (!valid) {
            logError(kInvalidContext, __LINE__);
            return returnError(std::move(reply), kInvalidContext, kServerError);
        }
        logError(kBypassOpening, __LINE__);
        application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    }
    if (application != nullptr) {
        application->stopYieldLifecycleEvent();
    }
    PagoraMetricsWrapper::getInstance().emit("pagora_open_aamenu_v2", std::string("success"));
    if (application != nullptr) {
        application->emitLifecycleEvent(Event::OPEN_AA_MENU);
    }
    reply.insert("result", true);
    return reply;
}

JsonContainer AaMenuDataProvider::handleSettingsMigrationRequest(JsonContainer request, JsonContainer reply) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "handleSettingsMigrationRequest");
    std::lock_guard<std::mutex> lock(dataMutex);
    JsonContainer params = request["params"];
    bool migrated = false;
    if (holdsContent(params)) {
        migrated = bridge->migrateSettings(params.getValue<JsonContainer>());
    }
    if (migrated) {
        reply.insert("result", true);
    } else {
        reply.insert("error", true);
    }
    return reply;
}

JsonContainer AaMenuDataProvider::handleFontSizeChangeRequest(JsonContainer request, JsonContainer reply) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "handleFontSizeChangeRequest");
    std::lock_guard<std::mutex> lock(dataMutex);
    const int index = request["params"].getValue<int>();
    bridge->onJavaFontSizeChangeRequest(index);
    reply.insert("result", true);
    return reply;
}

JsonContainer AaMenuDataProvider::handleGlossaEnableRequest(JsonContainer request, JsonContainer reply) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "handleGlossaEnableRequest");
    std::lock_guard<std::mutex> lock(dataMutex);
    const bool enable = request["params"].getValue<bool>();
    bridge->onJavaGlossaEnableRequest(enable);
    reply.insert("result", true);
    return reply;
}

JsonContainer AaMenuDataProvider::handleReadingProgressChangeRequest(JsonContainer request, JsonContainer reply) {
    PagoraUtils::Benchmark::FuncTimer timer(kTag, "handleReadingProgressChangeRequest");
    std::lock_guard<std::mutex> lock(dataMutex);
    std::string progress = request["params"].getValue<std::string>();
    bridge->onJavaReadingProgressChangeRequest(std::move(progress));
    reply.insert("result", true);
    return reply;
}

JsonContainer AaMenuDataProvider::handleCloseBookNotify(JsonContainer, JsonContainer reply) {
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        bridge->onBookClosed();
    }
    if (application != nullptr) {
        application->emitLifecycleEvent(Event::CLOSE_BOOK_NOTIFY);
    }
    reply.insert("result", true);
    return reply;
}

void AaMenuDataProvider::handleJustificationEnableStateChange(std::string value) {
    std::lock_guard<std::mutex> lock(dataMutex);
    try {
        bridge->onJustificationEnableStateChange(value);
    } catch (const std::exception& e) {
        logError("zvJustify " + value + " not applied: " + e.what(), __LINE__);
    }
}

void AaMenuDataProvider::handleSideloadableFontListChange(std::string) {
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchUpdateHelper batch(this);
    try {
        bridge->updateSideloadableFontList(pendingUIData);
    } catch (const std::exception& e) {
        logError(std::string("FontsUpdate not applied: ") + e.what(), __LINE__);
    }
}

void AaMenuDataProvider::handleSyncOrientationAtBookOpen() {
    if (!veskWrapper) {
        return;  // not connected: no window manager to ask
    }
    std::lock_guard<std::mutex> lock(dataMutex);
    try {
        bridge->syncOrientationMode(veskWrapper.get());
    } catch (const std::exception& e) {
        logError(std::string("Orientation not synchronised: ") + e.what(), __LINE__);
    }
}

}  // namespace aaMenuApp
