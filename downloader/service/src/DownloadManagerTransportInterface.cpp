// The transport's bus handle and what the service sends through it. The
// property handlers live in DownloadManagerTransportInterfaceHandlers.cpp.
#include "pncdm/DownloadManagerTransportInterface.h"

#include <cJSON.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "PagoraUtils/Logger.h"

namespace pncdm {

namespace {

const char* const kTag = "TransportAdaptor";
const int kInfoLevel = 2;
const int kErrorLevel = 10;
const int kRejected = 12;

const char* const kServiceName = "com.zentro.pagoracontentdownloadmanager";
const char* const kMonitorService = "com.tamsel.pmond";
const char* const kTodoService = "com.tamsel.todo";
const char* const kScannerService = "com.tamsel.scanner";

// Opened once and never closed: download threads are detached and may still
// report through it while the process shuts down.
std::atomic<VeskHandleStruct*> g_handle{nullptr};
// GetInstance is called from start-up and, after main deleted the object at
// shutdown, possibly from several download threads at once.
std::mutex g_instanceMutex;

VeskHandleStruct* Handle() { return g_handle.load(); }

struct PropertyRow {
    const char* name;
    VeskHasharrayCallback handler;
};

const PropertyRow kProperties[] = {
    {"download", &DownloadManagerTransportInterface::OnDownloadProperty},
    {"tododownload", &DownloadManagerTransportInterface::OnTodoDownloadProperty},
    {"cancel", &DownloadManagerTransportInterface::OnCancelProperty},
    {"active", &DownloadManagerTransportInterface::OnActiveProperty},
    {"ondemand", &DownloadManagerTransportInterface::OnOnDemandProperty},
};

const char* const kMemoryEvents[] = {
    MemoryEventListener::PROCESS_TOO_LARGE,     MemoryEventListener::SYSTEM_MEMORY_LOW,
    MemoryEventListener::SYSTEM_MEMORY_VERY_LOW, MemoryEventListener::SYSTEM_MEMORY_CRITICAL,
    MemoryEventListener::SYSTEM_MEMORY_NORMAL,
};

struct EventFree {
    void operator()(VeskEventStruct* event) const { VeskEventFree(event); }
};
using EventPtr = std::unique_ptr<VeskEventStruct, EventFree>;

struct JsonFree {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
struct TextFree {
    void operator()(char* text) const { std::free(text); }
};
struct JsonTextFree {
    void operator()(char* text) const { cJSON_free(text); }
};

// Sends the event; it is freed whether or not the send worked.
void Send(const std::string& name, const std::vector<std::string>& params, const std::string& failure) {
    EventPtr event(VeskNewEvent(Handle(), name.c_str()));
    for (const std::string& param : params) {
        VeskAddStringParam(event.get(), param.c_str());
    }
    if (VeskSendEvent(Handle(), event.get()) != VESK_OK) {
        throw std::runtime_error(failure + name);
    }
}

}  // namespace

DownloadManagerTransportInterface* DownloadManagerTransportInterface::instance = nullptr;

DownloadManagerTransportInterface* DownloadManagerTransportInterface::GetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (instance != nullptr) {
        return instance;
    }
    if (g_handle.load() == nullptr) {
        VeskHandleStruct* handle = VeskOpen(kServiceName);
        if (handle == nullptr) {
            throw std::runtime_error(std::string("Error in getting vesk handler: ") + kServiceName);
        }
        g_handle.store(handle);
    }
    instance = new DownloadManagerTransportInterface();
    return instance;
}

DownloadManagerTransportInterface::~DownloadManagerTransportInterface() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (instance == this) {
        instance = nullptr;
    }
}

bool DownloadManagerTransportInterface::RegisterCallbacks(DownloadManagerCallback* callback) {
    if (callback == nullptr) {
        PagoraUtils::Logger::logInfo("DownloadRequestListener callback object is NULL", kTag, __LINE__,
                                     kInfoLevel);
        return false;
    }
    download_manager_callback = callback;
    for (const PropertyRow& row : kProperties) {
        if (VeskRegisterHasharrayProperty(Handle(), row.name, row.handler, nullptr) != VESK_OK) {
            PagoraUtils::Logger::logError("Failed to create register vesk callabcks", kTag, __LINE__,
                                          kErrorLevel);
            return false;
        }
    }
    PagoraUtils::Logger::logInfo("Successfully reigistered all vesk events", kTag, __LINE__, kInfoLevel);
    return true;
}

bool DownloadManagerTransportInterface::RegisterMemoryEvents(std::shared_ptr<MemoryEventListener> listener) {
    if (!listener) {
        return false;
    }
    // Atomic, as a second registration may meet an event being delivered.
    std::atomic_store(&memory_event_listener_, std::move(listener));
    for (const char* event : kMemoryEvents) {
        if (VeskSubscribeExt(Handle(), kMonitorService, event, &OnMemoryEventReceived, nullptr) != VESK_OK) {
            PagoraUtils::Logger::logError("Failed to register memory events", kTag, __LINE__, kErrorLevel);
            return false;
        }
    }
    PagoraUtils::Logger::logInfo("registered for memory events", kTag, __LINE__, kInfoLevel);
    return true;
}

int DownloadManagerTransportInterface::OnMemoryEventReceived(VeskHandleStruct*, const char* eventName,
                                                             VeskEventStruct*, void*) {
    try {
        const std::string name = eventName != nullptr ? eventName : "";
        PagoraUtils::Logger::logInfo("Memory event received, eventName : " + name, kTag, __LINE__,
                                     kInfoLevel);
        std::shared_ptr<MemoryEventListener> listener = std::atomic_load(&memory_event_listener_);
        if (listener) {
            listener->OnMemoryEvent(name);
        }
        return 0;
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Failed to handle memory event. Error type: ") +
                                          typeid(e).name(),
                                      kTag, __LINE__, kErrorLevel);
    } catch (...) {
        PagoraUtils::Logger::logError("Failed to handle memory event. Error type: unknown", kTag, __LINE__,
                                      kErrorLevel);
    }
    return kRejected;
}

void DownloadManagerTransportInterface::GetStringProperty(const std::string& service,
                                                          const std::string& property, std::string& output) {
    char* raw = nullptr;
    int rc = VeskGetStringProperty(Handle(), service.c_str(), property.c_str(), &raw);
    std::unique_ptr<char, TextFree> text(raw);
    // The caller uses the output as it finds it (a customer id): a failed
    // read must not leave an earlier value there.
    if (rc == VESK_OK && text) {
        output = text.get();
    } else {
        output.clear();
    }
}

bool DownloadManagerTransportInterface::ReportTodoStatus(const TodoItem& item, const std::string& description,
                                                         int status) {
    std::unique_ptr<cJSON, JsonFree> root(cJSON_CreateObject());
    cJSON* report = cJSON_AddObjectToObject(root.get(), "reportStatus");
    cJSON_AddStringToObject(report, "id", item.GetId().c_str());
    cJSON_AddNumberToObject(report, "status", status);
    cJSON_AddStringToObject(report, "description", description.c_str());
    cJSON_AddStringToObject(report, "topic", item.GetTopic().c_str());
    cJSON* cookie = cJSON_AddObjectToObject(report, "cookie");
    cJSON_AddStringToObject(cookie, "local_dedup_key", item.GetLocalDedupKey().c_str());
    cJSON_AddStringToObject(cookie, "customerId", item.GetCustomerId().c_str());
    std::unique_ptr<char, JsonTextFree> text(cJSON_Print(root.get()));
    const std::string which = "todo item " + item.GetId() + ", status " + std::to_string(status);
    if (!text) {
        PagoraUtils::Logger::logError("Todo report not made (out of memory): " + which, kTag, __LINE__,
                                      kErrorLevel);
        return false;
    }
    // A todo service that is restarting misses the report; unheard, the
    // item would wait for good. A second try covers the restart; each wait
    // is bounded by the bus.
    for (int attempt = 1;; ++attempt) {
        const int result = VeskSetStringProperty(Handle(), kTodoService, "reportStatus", text.get());
        if (result == VESK_OK) {
            return true;
        }
        PagoraUtils::Logger::logError("Todo report not delivered (bus status " + std::to_string(result) + "): " +
                                          which + (attempt == 1 ? "; trying once more" : "; given up"),
                                      kTag, __LINE__, kErrorLevel);
        if (attempt == 2) {
            return false;
        }
    }
}

VeskHandleStruct* DownloadManagerTransportInterface::BusHandle() {
    return Handle();
}

void DownloadManagerTransportInterface::InvokeScanner(std::string path) {
    const std::string::size_type at = path.find(".sdr");
    if (at != std::string::npos) {
        path.replace(at, 4, ".zvx");
    }
    if (VeskSetStringProperty(Handle(), kScannerService, "reScanFile", path.c_str()) != VESK_OK) {
        PagoraUtils::Logger::logError("error invoking scanner " + path, kTag, __LINE__, kErrorLevel);
        return;
    }
    PagoraUtils::Logger::logInfo("Successfully invoked scanner" + path, kTag, __LINE__, kInfoLevel);
}

void DownloadManagerTransportInterface::SendEvent(const std::string& name,
                                                  const std::vector<std::string>& params) {
    Send(name, params, "Error in sending vesk event: ");
}

void DownloadManagerTransportInterface::SendContentStatusEvent(
    const std::string& name, const std::string& cdeKey, const std::string& cdeType,
    const std::string& statusText, const std::string& headerText, const std::string& clientData,
    const std::string& finalBookPath, const std::string& transferStatusCode, const std::string& finished,
    bool hasPreferred) {
    Send(name,
         {cdeKey, cdeType, statusText, headerText, clientData, finalBookPath, transferStatusCode, finished,
          hasPreferred ? "true" : "false"},
         "Error in sending vesk event ");
}

}  // namespace pncdm
