// The five request properties of the transport: each request is unpacked
// under its table, checked at the door and handed to the download manager.
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "PagoraUtils/Logger.h"
#include "fetchwell/HasharrayUnpack.h"
#include "fetchwell/NameRule.h"
#include "pncdm/DownloadManagerTransportInterface.h"

namespace pncdm {

namespace {

const char* const kTag = "TransportAdaptor";
const int kInfoLevel = 2;
const int kErrorLevel = 10;
const int kAccepted = 0;
const int kRejected = 12;

// The request records: one field per row of their table, in row order.
struct DownloadRequestFields {
    HasharrayTextField cdekey;
    HasharrayTextField cdetype;
    HasharrayTextField manifestpath;
    HasharrayTextField basepath;
};

struct TodoDownloadRequestFields {
    HasharrayTextField cdekey;
    HasharrayTextField cdetype;
    HasharrayTextField manifestpath;
    HasharrayTextField basepath;
    HasharrayTextField customerid;
    HasharrayTextField hash;
    HasharrayTextField id;
    HasharrayTextField localdedupkey;
    HasharrayTextField schedulereason;
    HasharrayTextField topic;
    HasharrayTextField title;
};

struct BookKeyRequestFields {
    HasharrayTextField cdekey;
    HasharrayTextField cdetype;
};

struct OnDemandRequestFields {
    HasharrayTextField cdekey;
    HasharrayTextField cdetype;
    HasharrayTextField assetid;
    HasharrayTextField bookpath;
};

constexpr bool kRequired = false;
constexpr bool kOptional = true;

// "basepath" is optional here, yet mandatory to the handler: its absence is
// refused after the unpack, with the handler's own error text.
const HasharrayFieldDescriptor kDownloadRequestTable[] = {
    HasharrayTextRow("cdekey", offsetof(DownloadRequestFields, cdekey), kRequired),
    HasharrayTextRow("cdetype", offsetof(DownloadRequestFields, cdetype), kRequired),
    HasharrayTextRow("manifestpath", offsetof(DownloadRequestFields, manifestpath), kRequired),
    HasharrayTextRow("basepath", offsetof(DownloadRequestFields, basepath), kOptional),
    HasharrayEndRow(),
};

const HasharrayFieldDescriptor kTodoDownloadRequestTable[] = {
    HasharrayTextRow("cdekey", offsetof(TodoDownloadRequestFields, cdekey), kRequired),
    HasharrayTextRow("cdetype", offsetof(TodoDownloadRequestFields, cdetype), kRequired),
    HasharrayTextRow("manifestpath", offsetof(TodoDownloadRequestFields, manifestpath), kRequired),
    HasharrayTextRow("basepath", offsetof(TodoDownloadRequestFields, basepath), kRequired),
    HasharrayTextRow("customerid", offsetof(TodoDownloadRequestFields, customerid), kOptional),
    HasharrayTextRow("hash", offsetof(TodoDownloadRequestFields, hash), kOptional),
    HasharrayTextRow("id", offsetof(TodoDownloadRequestFields, id), kOptional),
    HasharrayTextRow("localdedupkey", offsetof(TodoDownloadRequestFields, localdedupkey), kOptional),
    HasharrayTextRow("schedulereason", offsetof(TodoDownloadRequestFields, schedulereason), kOptional),
    HasharrayTextRow("topic", offsetof(TodoDownloadRequestFields, topic), kOptional),
    HasharrayTextRow("title", offsetof(TodoDownloadRequestFields, title), kOptional),
    HasharrayEndRow(),
};

// One table for "cancel" and "active".
const HasharrayFieldDescriptor kBookKeyRequestTable[] = {
    HasharrayTextRow("cdekey", offsetof(BookKeyRequestFields, cdekey), kRequired),
    HasharrayTextRow("cdetype", offsetof(BookKeyRequestFields, cdetype), kRequired),
    HasharrayEndRow(),
};

const HasharrayFieldDescriptor kOnDemandRequestTable[] = {
    HasharrayTextRow("cdekey", offsetof(OnDemandRequestFields, cdekey), kRequired),
    HasharrayTextRow("cdetype", offsetof(OnDemandRequestFields, cdetype), kRequired),
    HasharrayTextRow("assetid", offsetof(OnDemandRequestFields, assetid), kRequired),
    HasharrayTextRow("bookpath", offsetof(OnDemandRequestFields, bookpath), kOptional),
    HasharrayEndRow(),
};

// The texts each handler logs; "cancel" checks nothing, so has no error.
struct HandlerTexts {
    const char* property;
    const char* entry;
    const char* unpack;
    const char* invoke;
    const char* error;
};

const HandlerTexts kDownloadTexts{"download", "Inside Request Download", "Done UnPacking NonTodoDownloadRequest",
                                  "Invoking nontododownload",
                                  "Error in invoking method: missing mandatory parameters"};
const HandlerTexts kTodoDownloadTexts{"tododownload", "Inside Request todoDownload",
                                      "Done UnPacking TodoDownloadRequest", "Invoking tododownload",
                                      "Error in invoking tododownload: missing mandatory parameters"};
const HandlerTexts kCancelTexts{"cancel", "Inside Request cancel", "Done UnPacking CancelRequest",
                                "Invoking canceldownload", nullptr};
const HandlerTexts kActiveTexts{"active", "Inside Request active download", "Done UnPacking acivebookRequest",
                                "Invoking Activedownload",
                                "Error in invoking Activedownload: missing mandatory parameters"};
const HandlerTexts kOnDemandTexts{"ondemand", "Inside ondemand", "Done UnPacking OnDemand request",
                                  "Invoking OnDemandPayload",
                                  "Error in invoking OnDemandPayload: missing mandatory parameters"};

void LogInfo(const std::string& message, int line) {
    PagoraUtils::Logger::logInfo(message, kTag, line, kInfoLevel);
}

void LogError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, kErrorLevel);
}

// The text as recorded; the empty text for a field the unpack left alone.
std::string Text(const HasharrayTextField& field) {
    if (field.text == nullptr || field.length <= 0) {
        return std::string();
    }
    return std::string(field.text, static_cast<std::size_t>(field.length));
}

bool AllPresent(std::initializer_list<const HasharrayTextField*> fields) {
    for (const HasharrayTextField* field : fields) {
        if (field->text == nullptr || field->length <= 0) {
            return false;
        }
    }
    return true;
}

// A book's key and type become folder and file names further on: a name
// that leaves its folder is refused here, before anything is started.
bool SafeBookNames(const HasharrayTextField& cdekey, const HasharrayTextField& cdetype) {
    return fetchwell::IsSafeName(Text(cdekey)) && fetchwell::IsSafeName(Text(cdetype));
}

DownloadManagerCallback& Manager() {
    if (download_manager_callback == nullptr) {
        throw std::logic_error("no download manager callback registered");
    }
    return *download_manager_callback;
}

// The frame every handler shares: count, entry text, unpack, unpack text,
// then `body` with the filled record. No exception leaves it: one that
// `body` or the manager raises is logged and answered with
// `statusOnException`.
template <typename Record, typename Body>
int Serve(const HandlerTexts& texts, const HasharrayFieldDescriptor* table, const VeskHasharrayStruct* request,
          int statusOnException, Body body) {
    try {
        const int hashes = VeskHasharrayGetHashCount(request);
        LogInfo(texts.entry, __LINE__);
        if (hashes <= 0) {
            return kRejected;
        }
        Record fields{};
        const char* missing = nullptr;
        unpackhasharray(request, 0, table, &fields, &missing);
        LogInfo(texts.unpack, __LINE__);
        return body(fields);
    } catch (const std::exception& e) {
        LogError(std::string("Failed to serve the request ") + texts.property + ". Error type: " + typeid(e).name(),
                 __LINE__);
    } catch (...) {
        LogError(std::string("Failed to serve the request ") + texts.property + ". Error type: unknown", __LINE__);
    }
    return statusOnException;
}

}  // namespace

int DownloadManagerTransportInterface::OnDownloadProperty(VeskHandleStruct*, const char*,
                                                          VeskHasharrayStruct* request, VeskHasharrayStruct*,
                                                          void*) {
    const HandlerTexts& texts = kDownloadTexts;
    return Serve<DownloadRequestFields>(texts, kDownloadRequestTable, request, kRejected,
                                        [&texts](const DownloadRequestFields& f) {
        if (!AllPresent({&f.cdekey, &f.cdetype, &f.manifestpath, &f.basepath}) ||
            !SafeBookNames(f.cdekey, f.cdetype)) {
            LogError(texts.error, __LINE__);
            return kRejected;
        }
        LogInfo(texts.invoke, __LINE__);
        DownloadPayload payload(Text(f.cdekey), Text(f.cdetype), Text(f.basepath), Text(f.manifestpath), nullptr);
        // A download the manager could not start is refused, not accepted;
        // a book already downloading counts as started.
        return Manager().DownloadContent(payload) ? kAccepted : kRejected;
    });
}

int DownloadManagerTransportInterface::OnTodoDownloadProperty(VeskHandleStruct*, const char*,
                                                              VeskHasharrayStruct* request, VeskHasharrayStruct*,
                                                              void*) {
    const HandlerTexts& texts = kTodoDownloadTexts;
    return Serve<TodoDownloadRequestFields>(texts, kTodoDownloadRequestTable, request, kRejected,
                                            [&texts](const TodoDownloadRequestFields& f) {
        // Checked before the todo item exists, so a refusal leaves nothing.
        if (!AllPresent({&f.cdekey, &f.cdetype, &f.manifestpath, &f.basepath}) ||
            !SafeBookNames(f.cdekey, f.cdetype)) {
            LogError(texts.error, __LINE__);
            return kRejected;
        }
        LogInfo(texts.invoke, __LINE__);
        std::unique_ptr<TodoItem> item(new TodoItem(Text(f.topic), Text(f.id), Text(f.hash), Text(f.localdedupkey),
                                                    Text(f.schedulereason), Text(f.customerid), Text(f.title)));
        DownloadPayload payload(Text(f.cdekey), Text(f.cdetype), Text(f.basepath), Text(f.manifestpath),
                                item.get());
        // From here the item belongs to the download: the book's state
        // manager adopts it.
        item.release();
        return Manager().DownloadContent(payload) ? kAccepted : kRejected;
    });
}

int DownloadManagerTransportInterface::OnCancelProperty(VeskHandleStruct*, const char*,
                                                        VeskHasharrayStruct* request, VeskHasharrayStruct*, void*) {
    const HandlerTexts& texts = kCancelTexts;
    // A cancel is never refused for its keys: absent ones reach the manager
    // as empty texts, and the answer is 0 whatever happens.
    return Serve<BookKeyRequestFields>(texts, kBookKeyRequestTable, request, kAccepted,
                                       [&texts](const BookKeyRequestFields& f) {
        LogInfo(texts.invoke, __LINE__);
        CancelPayload payload(Text(f.cdekey), Text(f.cdetype));
        Manager().CancelDownload(payload);
        return kAccepted;
    });
}

int DownloadManagerTransportInterface::OnActiveProperty(VeskHandleStruct*, const char*,
                                                        VeskHasharrayStruct* request, VeskHasharrayStruct* reply,
                                                        void*) {
    const HandlerTexts& texts = kActiveTexts;
    return Serve<BookKeyRequestFields>(texts, kBookKeyRequestTable, request, kRejected,
                                       [&texts, reply](const BookKeyRequestFields& f) {
        if (!AllPresent({&f.cdekey, &f.cdetype})) {
            LogError(texts.error, __LINE__);
            return kRejected;
        }
        LogInfo(texts.invoke, __LINE__);
        ActiveQueryPayload payload(Text(f.cdekey), Text(f.cdetype));
        const bool active = Manager().IsDownloadActive(payload);
        // The manager was asked: the status is 0 even when the answer
        // cannot be written (the requester then finds none).
        int index = -1;
        if (VeskHasharrayAddHash(reply, &index) != VESK_OK) {
            LogError("unable to add hash to hash array for isdownloadactive", __LINE__);
        }
        if (VeskHasharrayPutString(reply, index, "isDownloadActive", active ? "true" : "false") != VESK_OK) {
            LogError("unable to add key isDownloadActive", __LINE__);
        }
        return kAccepted;
    });
}

int DownloadManagerTransportInterface::OnOnDemandProperty(VeskHandleStruct*, const char*,
                                                          VeskHasharrayStruct* request, VeskHasharrayStruct*,
                                                          void*) {
    const HandlerTexts& texts = kOnDemandTexts;
    return Serve<OnDemandRequestFields>(texts, kOnDemandRequestTable, request, kRejected,
                                        [&texts](const OnDemandRequestFields& f) {
        if (!AllPresent({&f.cdekey, &f.cdetype, &f.assetid}) || !SafeBookNames(f.cdekey, f.cdetype)) {
            LogError(texts.error, __LINE__);
            return kRejected;
        }
        LogInfo(texts.invoke, __LINE__);
        OnDemandPayload payload(Text(f.cdekey), Text(f.cdetype), Text(f.assetid), Text(f.bookpath));
        return Manager().DownloadAssetOnDemand(payload) ? kAccepted : kRejected;
    });
}

}  // namespace pncdm
