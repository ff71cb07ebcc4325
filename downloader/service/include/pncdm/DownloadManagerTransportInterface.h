// The download service's door to the device bus: it holds the service
// "com.zentro.pagoracontentdownloadmanager", serves the five request
// properties ("download", "tododownload", "cancel", "active", "ondemand")
// by handing each request to the download manager's callback, forwards the
// process monitor's memory events, and sends the service's events, todo
// reports and rescan requests.
//
// Thread-safety: every operation may be called from any thread at once; the
// one bus handle accepts concurrent calls. The handlers run on the bus
// client's dispatch thread. The transport keeps no state of its own beyond
// the process-wide handle, callback and listener.
#ifndef PNCDM_DOWNLOADMANAGERTRANSPORTINTERFACE_H
#define PNCDM_DOWNLOADMANAGERTRANSPORTINTERFACE_H

#include <memory>
#include <string>
#include <vector>

#include "pncdm/DownloadManagerCallback.h"
#include "pncdm/MemoryEventListener.h"
#include "pncdm/TodoItem.h"
#include "vesk/vesk.h"

namespace pncdm {

class DownloadManagerTransportInterface {
public:
    // The transport. The first call opens the service on the bus; later
    // calls return the same object. Throws std::runtime_error "Error in
    // getting vesk handler: " + the service name when the bus refuses, and
    // then stores nothing, so a later call tries again. Once opened, the
    // service stays open until the process exits, also when the object is
    // deleted: detached download threads may still report through it.
    static DownloadManagerTransportInterface* GetInstance();

    // Deleting the object (main does, at shutdown) leaves the bus service
    // open; the next GetInstance makes a new object on the same service.
    ~DownloadManagerTransportInterface();
    DownloadManagerTransportInterface(const DownloadManagerTransportInterface&) = delete;
    DownloadManagerTransportInterface& operator=(const DownloadManagerTransportInterface&) = delete;

    // Stores the callback (not owned) and registers the five properties in
    // order. False for a null callback (nothing registered) or at the first
    // property the bus refuses (those before it stay registered).
    bool RegisterCallbacks(DownloadManagerCallback* callback);

    // Stores the listener and subscribes to the five memory events of
    // "com.tamsel.pmond". False for an empty listener (nothing subscribed)
    // or at the first event the bus refuses (the rest are not subscribed).
    bool RegisterMemoryEvents(std::shared_ptr<MemoryEventListener> listener);

    // Reads a string property of another service into `output`; `output` is
    // empty when the property cannot be read.
    void GetStringProperty(const std::string& service, const std::string& property, std::string& output);

    // Sends the completion report of a todo download to "com.tamsel.todo"
    // ("reportStatus"). True once the todo service took it. A set that fails
    // is logged at error level with the item's id and the status, and tried
    // once more; false when the second also failed. Each set waits at most
    // the bus's call time-out.
    bool ReportTodoStatus(const TodoItem& item, const std::string& description, int status);

    // Asks the scanner to rescan the book file at `path`, its first ".sdr"
    // read as ".zvx". A failure is logged, not retried.
    void InvokeScanner(std::string path);

    // Sends the event `name` with one text parameter per element, in order.
    // Throws std::runtime_error when the send fails.
    void SendEvent(const std::string& name, const std::vector<std::string>& params);

    // Sends the event `name` with the eight texts in order and `hasPreferred`
    // as "true" or "false". Throws std::runtime_error when the send fails.
    void SendContentStatusEvent(const std::string& name, const std::string& cdeKey,
                                const std::string& cdeType, const std::string& statusText,
                                const std::string& headerText, const std::string& clientData,
                                const std::string& finalBookPath,
                                const std::string& transferStatusCode, const std::string& finished,
                                bool hasPreferred);

    // The service's bus handle, for the watch that tells its loss; it stays
    // open until the process ends. Null before GetInstance opened it.
    static VeskHandleStruct* BusHandle();

    // The property handlers, called by the bus client with the request and
    // the reply; each answers 0 for an accepted request and 12 for a refused
    // one ("cancel" always 0). They never throw.
    static int OnDownloadProperty(VeskHandleStruct* handle, const char* property,
                                  VeskHasharrayStruct* request, VeskHasharrayStruct* reply, void* userData);
    static int OnTodoDownloadProperty(VeskHandleStruct* handle, const char* property,
                                      VeskHasharrayStruct* request, VeskHasharrayStruct* reply,
                                      void* userData);
    static int OnCancelProperty(VeskHandleStruct* handle, const char* property,
                                VeskHasharrayStruct* request, VeskHasharrayStruct* reply, void* userData);
    static int OnActiveProperty(VeskHandleStruct* handle, const char* property,
                                VeskHasharrayStruct* request, VeskHasharrayStruct* reply, void* userData);
    static int OnOnDemandProperty(VeskHandleStruct* handle, const char* property,
                                  VeskHasharrayStruct* request, VeskHasharrayStruct* reply, void* userData);

    // Hands a memory event to memory_event_listener_. Never throws; returns
    // 0, or 12 when the listener failed.
    static int OnMemoryEventReceived(VeskHandleStruct* handle, const char* eventName,
                                     VeskEventStruct* event, void* userData);

private:
    DownloadManagerTransportInterface() = default;

    static DownloadManagerTransportInterface* instance;
};

}  // namespace pncdm

#endif  // PNCDM_DOWNLOADMANAGERTRANSPORTINTERFACE_H
