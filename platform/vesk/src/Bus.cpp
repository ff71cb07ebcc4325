// Handles over D-Bus.
//
// Each handle has a connection of its own to the bus and owns its service's
// well-known name there, from its open or, when opened unpublished, from
// VeskPublish on. Incoming calls and signals are taken off the
// connection by a message filter (on GDBus's worker thread) and queued to the
// library's dispatch thread, which runs the callbacks. Synchronous calls are
// plain blocking GDBus calls: their replies come in through GDBus's worker
// thread, so they never need the dispatch thread and may be made from a
// callback.
//
// A connection's close is told on one more thread of the library's own (see
// CloseListener), so that a program hears of a lost bus without asking it.
//
// Wire form, on object path kPath and interface kInterface:
//   GetProperty(s property) -> (i status, v value)
//   SetProperty(s property, v value) -> (i status)
//   SetHasharray(s property, aa{sv} request) -> (i status, aa{sv} reply)
//   signal Event(s name, av params)
//   signal PropertySet(s property, v value)  for unregistered properties
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Internal.h"
#include "Types.h"
#include "vesk/VeskImpl.h"

namespace vesk {
namespace detail {
namespace {

constexpr const char* kPath = "/pagora/vesk";
constexpr const char* kInterface = "pagora.vesk.Service";
constexpr const char* kDaemon = "org.freedesktop.DBus";
// Long enough for a slow callback of the service, short enough that a caller
// never hangs for good on a service that stopped answering.
constexpr int kCallTimeoutMs = 20000;
constexpr const char* kEscapedPrefix = "vesk.";

using MessagePtr = std::shared_ptr<GDBusMessage>;

MessagePtr adoptMessage(GDBusMessage* message) {
    return MessagePtr(message, [](GDBusMessage* m) { g_object_unref(m); });
}

struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

// Service names that are not D-Bus names (or that could be mistaken for an
// escaped one) travel hex-encoded, so that every service name has exactly one
// bus name.
bool busNameFor(const std::string& service, std::string& out) {
    if (service.empty() || std::memchr(service.data(), '\0', service.size()) != nullptr) {
        return false;
    }
    if (g_dbus_is_name(service.c_str()) && !g_dbus_is_unique_name(service.c_str()) &&
        service.compare(0, std::strlen(kEscapedPrefix), kEscapedPrefix) != 0) {
        out = service;
        return true;
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = std::string(kEscapedPrefix) + "h";
    for (unsigned char c : service) {
        name += digits[c >> 4];
        name += digits[c & 15];
    }
    if (name.size() > 255) {
        return false;
    }
    out = name;
    return true;
}

// A value inside single quotes of a match rule: a quote closes the quoted
// part, is written escaped, and the quoting starts again.
std::string quoteMatch(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

int resultFromError(const GError* error) {
    if (error == nullptr) {
        return VESK_ERR_BUS;
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        return VESK_ERR_NO_SERVICE;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
        return VESK_ERR_TIMEOUT;
    }
    return VESK_ERR_BUS;
}

class Service;

// The one thread on which callbacks of bus messages run.
class Dispatcher {
public:
    static Dispatcher& instance() {
        // Never destroyed: the thread may be waiting in it when the process
        // exits.
        static Dispatcher* dispatcher = new Dispatcher();
        return *dispatcher;
    }

    void post(std::shared_ptr<Service> service, std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(Task{std::move(service), std::move(task)});
        }
        wake_.notify_one();
    }

    bool onThread() const { return std::this_thread::get_id() == id_; }

    // Returns once no task of service is running; tasks not yet started see
    // the service closed and are dropped.
    void waitIdle(const Service* service) {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] { return running_ != service; });
    }

private:
    struct Task {
        std::shared_ptr<Service> service;
        std::function<void()> run;
    };

    Dispatcher() {
        std::thread thread([this] { loop(); });
        id_ = thread.get_id();
        thread.detach();
    }

    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    const Service* running_ = nullptr;
    std::thread::id id_;
};

// The thread on which one connection's close is told. GDBus emits a
// connection's "closed" in the main context that was its maker's thread
// default: each connection is made under a context of its own, which this
// thread alone runs, so the close comes even while the dispatch thread runs
// a long callback or the program's own main loop is blocked (a launcher
// waiting for its load). One shared context would not do: a context that a
// thread runs cannot be another thread's default meanwhile. The thread
// sleeps in poll until the close.
class CloseListener {
public:
    CloseListener() : state_(std::make_shared<State>()) {}
    ~CloseListener() { stop(); }
    CloseListener(const CloseListener&) = delete;
    CloseListener& operator=(const CloseListener&) = delete;

    GMainContext* context() const { return state_->context; }

    void start() {
        thread_ = std::thread([state = state_] {
            while (!state->stopping.load()) {
                g_main_context_iteration(state->context, TRUE);
            }
        });
    }

    // Returns once the thread is gone, unless called on it: then it ends
    // after the task under way, keeping what it uses alive.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        state_->stopping.store(true);
        g_main_context_wakeup(state_->context);
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    // Runs task on the listener's thread.
    void post(std::function<void()> task) {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, state_->context);
        g_source_unref(source);
    }

private:
    struct State {
        State() : context(g_main_context_new()) {}
        ~State() { g_main_context_unref(context); }
        GMainContext* const context;
        std::atomic<bool> stopping{false};
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

struct StringProperty {
    VeskStringGetter getter = nullptr;
    VeskStringSetter setter = nullptr;
    void* userData = nullptr;
};

struct HasharrayProperty {
    VeskHasharrayCallback callback = nullptr;
    void* userData = nullptr;
};

struct Subscription {
    std::string publisher;
    std::string publisherBus;
    std::string event;  // empty together with all: every event
    bool all = false;
    VeskEventCallback callback = nullptr;
    void* userData = nullptr;
    EventObserver events;
    PropertyObserver properties;
};

class Service : public std::enable_shared_from_this<Service> {
public:
    Service(std::string name, std::string busName)
        : name_(std::move(name)), busName_(std::move(busName)) {}

    const std::string& name() const { return name_; }
    const std::string& busName() const { return busName_; }
    GDBusConnection* connection() const { return connection_; }
    bool closed() const { return closed_.load(); }
    bool published() const { return published_.load(); }

    bool connect(const char* address);
    // Takes the service's name: VESK_OK, VESK_ERR_NAME_TAKEN (*holder the
    // holder's pid when the bus tells it) or the failed call's code.
    int publish(int* holder);
    void close();
    void setHandle(VeskHandleStruct* handle) { handle_ = handle; }

    // Serving this service's own properties; the caller's thread runs the
    // callbacks (the dispatch thread for calls that came over the bus).
    int get(const std::string& property, Value& value);
    int set(const std::string& property, const Value& value);
    int setHasharray(const std::string& property, VeskHasharrayStruct& request,
                     VeskHasharrayStruct& reply);

    int registerString(const std::string& property, const StringProperty& entry);
    int registerHasharray(const std::string& property, const HasharrayProperty& entry);
    int subscribe(const std::shared_ptr<Subscription>& subscription);
    void setObserver(PropertyObserver observer) {
        std::lock_guard<std::mutex> lock(mutex_);
        observer_ = std::move(observer);
    }

    int setLostCallback(VeskLostCallback callback, void* userData);
    // On the connection's close listener, when the bus closed it.
    void noteLost();

    // Synchronous call on the bus; on success *reply holds the body.
    int call(const std::string& busName, const char* method, GVariant* parameters,
             const GVariantType* replyType, VariantPtr& reply);

    // Called from the message filter on GDBus's worker thread.
    bool takeMessage(GDBusMessage* message);

private:
    void serveCall(const MessagePtr& message);
    void deliverEvent(const MessagePtr& message);
    void noteOwner(const MessagePtr& message);
    bool senderIsOwner(const std::string& publisherBus, const char* sender);
    int addMatch(const std::string& rule);
    void announce(const std::string& property, const std::string& text, GVariant* value);
    void tellLostLocked();

    const std::string name_;
    const std::string busName_;
    GDBusConnection* connection_ = nullptr;
    guint filterId_ = 0;
    std::atomic<VeskHandleStruct*> handle_{nullptr};
    std::atomic<bool> closed_{false};
    std::atomic<bool> published_{false};

    std::mutex mutex_;
    std::map<std::string, StringProperty> strings_;
    std::map<std::string, HasharrayProperty> hasharrays_;
    std::map<std::string, Value> values_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::map<std::string, std::string> owners_;   // publisher bus name -> unique name
    std::set<std::string> watchedOwners_;         // publishers whose owner is followed
    PropertyObserver observer_;

    // Held while the lost-bus callback runs, so that a change of it (and a
    // close) waits for a call under way.
    std::mutex lostMutex_;
    VeskLostCallback lostCallback_ = nullptr;
    void* lostData_ = nullptr;
    bool lost_ = false;
    bool told_ = false;
    gulong closedHandler_ = 0;
    CloseListener closes_;
};

void Dispatcher::loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            running_ = nullptr;
            idle_.notify_all();
            wake_.wait(lock, [&] { return !queue_.empty(); });
            task = std::move(queue_.front());
            queue_.pop_front();
            if (task.service->closed()) {
                continue;
            }
            running_ = task.service.get();
        }
        try {
            task.run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vesk: callback failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "vesk: callback failed\n");
        }
    }
}

// Process-wide table of open services, so that a call addressed to a service
// of this process is answered here and an open of a name held here fails
// without asking the bus.
std::mutex g_servicesMutex;
std::map<std::string, std::weak_ptr<Service>>& services() {
    static auto* table = new std::map<std::string, std::weak_ptr<Service>>();
    return *table;
}

std::shared_ptr<Service> localService(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_servicesMutex);
    auto it = services().find(name);
    if (it == services().end()) {
        return nullptr;
    }
    auto service = it->second.lock();
    // Like a peer, this process reaches the service only once it is named.
    return service && !service->closed() && service->published() ? service : nullptr;
}

GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer userData) {
    if (!incoming) {
        return message;
    }
    auto service = static_cast<std::weak_ptr<Service>*>(userData)->lock();
    if (!service || service->closed()) {
        return message;
    }
    if (service->takeMessage(message)) {
        return nullptr;  // the queued task holds the message now
    }
    return message;
}

void deleteWeakService(gpointer data) {
    delete static_cast<std::weak_ptr<Service>*>(data);
}

// On the connection's close listener. Our own close is no loss.
void connectionClosed(GDBusConnection*, gboolean, GError*, gpointer userData) {
    auto service = static_cast<std::weak_ptr<Service>*>(userData)->lock();
    if (service && !service->closed()) {
        service->noteLost();
    }
}

bool Service::connect(const char* address) {
    GError* error = nullptr;
    // The connection tells its close in the thread default of its making.
    g_main_context_push_thread_default(closes_.context());
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(closes_.context());
    if (connection_ == nullptr) {
        std::fprintf(stderr, "vesk: cannot connect to the bus at %s: %s\n", address,
                     error != nullptr ? error->message : "unknown error");
        if (error != nullptr) {
            g_error_free(error);
        }
        return false;
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    closedHandler_ = g_signal_connect_data(connection_, "closed", G_CALLBACK(connectionClosed),
                                           new std::weak_ptr<Service>(shared_from_this()),
                                           [](gpointer data, GClosure*) { deleteWeakService(data); },
                                           static_cast<GConnectFlags>(0));
    closes_.start();
    // The filter is in place before the name is ours, so no call to it can
    // slip past.
    filterId_ = g_dbus_connection_add_filter(connection_, filterMessage,
                                             new std::weak_ptr<Service>(shared_from_this()),
                                             deleteWeakService);
    return true;
}

int Service::publish(int* holder) {
    VariantPtr reply;
    // 4: do not queue for the name when somebody holds it.
    int rc = call(kDaemon, "RequestName", g_variant_new("(su)", busName_.c_str(), 4u),
                  G_VARIANT_TYPE("(u)"), reply);
    if (rc != VESK_OK) {
        return rc;
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    if (answer == 1 || answer == 4) {  // primary owner, now or already
        published_.store(true);
        return VESK_OK;
    }
    // The holder may have let go meanwhile; then the bus tells no pid.
    VariantPtr owner;
    if (holder != nullptr &&
        call(kDaemon, "GetConnectionUnixProcessID", g_variant_new("(s)", busName_.c_str()),
             G_VARIANT_TYPE("(u)"), owner) == VESK_OK) {
        guint32 pid = 0;
        g_variant_get(owner.get(), "(u)", &pid);
        *holder = static_cast<int>(pid);
    }
    return VESK_ERR_NAME_TAKEN;
}

void Service::close() {
    closed_.store(true);
    if (!Dispatcher::instance().onThread()) {
        Dispatcher::instance().waitIdle(this);
    }
    {
        std::lock_guard<std::mutex> lock(lostMutex_);
        lostCallback_ = nullptr;
        lostData_ = nullptr;
    }
    if (connection_ != nullptr) {
        if (closedHandler_ != 0) {
            g_signal_handler_disconnect(connection_, closedHandler_);
            closedHandler_ = 0;
        }
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        if (filterId_ != 0) {
            g_dbus_connection_remove_filter(connection_, filterId_);
        }
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    closes_.stop();
}

int Service::setLostCallback(VeskLostCallback callback, void* userData) {
    std::lock_guard<std::mutex> lock(lostMutex_);
    if (closed() || connection_ == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    lostCallback_ = callback;
    lostData_ = userData;
    told_ = false;
    // A close that came before the callback was there (or whose "closed" is
    // still on its way) is told all the same, on the listener's thread.
    if (callback != nullptr && (lost_ || g_dbus_connection_is_closed(connection_))) {
        std::weak_ptr<Service> self = shared_from_this();
        closes_.post([self] {
            if (auto service = self.lock()) {
                if (!service->closed()) {
                    service->noteLost();
                }
            }
        });
    }
    return VESK_OK;
}

void Service::noteLost() {
    std::lock_guard<std::mutex> lock(lostMutex_);
    lost_ = true;
    tellLostLocked();
}

void Service::tellLostLocked() {
    if (told_ || lostCallback_ == nullptr) {
        return;
    }
    told_ = true;
    lostCallback_(handle_.load(), lostData_);
}

int Service::call(const std::string& busName, const char* method, GVariant* parameters,
                  const GVariantType* replyType, VariantPtr& reply) {
    const bool toDaemon = busName == kDaemon;
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(
        connection_, busName.c_str(), toDaemon ? "/org/freedesktop/DBus" : kPath,
        toDaemon ? kDaemon : kInterface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (result == nullptr) {
        int rc = resultFromError(error);
        if (error != nullptr) {
            g_error_free(error);
        }
        return rc;
    }
    reply.reset(result);
    return VESK_OK;
}

int Service::addMatch(const std::string& rule) {
    VariantPtr reply;
    return call(kDaemon, "AddMatch", g_variant_new("(s)", rule.c_str()), nullptr, reply);
}

bool Service::takeMessage(GDBusMessage* message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* path = g_dbus_message_get_path(message);
    const char* member = g_dbus_message_get_member(message);
    if (interface == nullptr || path == nullptr || member == nullptr) {
        return false;
    }
    auto self = shared_from_this();
    if (std::strcmp(interface, kInterface) == 0 && std::strcmp(path, kPath) == 0) {
        MessagePtr held = adoptMessage(message);
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            Dispatcher::instance().post(self, [self, held] { self->serveCall(held); });
            return true;
        }
        if (type == G_DBUS_MESSAGE_TYPE_SIGNAL) {
            Dispatcher::instance().post(self, [self, held] { self->deliverEvent(held); });
            return true;
        }
        // Anything else on our interface is nobody's business; it is
        // dropped with the reference we took over.
        return true;
    }
    if (type == G_DBUS_MESSAGE_TYPE_SIGNAL && std::strcmp(interface, kDaemon) == 0 &&
        std::strcmp(member, "NameOwnerChanged") == 0) {
        const char* sender = g_dbus_message_get_sender(message);
        if (sender != nullptr && std::strcmp(sender, kDaemon) == 0) {
            // Queued in line with the signals, so an event sent right after
            // its publisher took the name is checked against the new owner.
            MessagePtr held = adoptMessage(G_DBUS_MESSAGE(g_object_ref(message)));
            Dispatcher::instance().post(self, [self, held] { self->noteOwner(held); });
        }
    }
    return false;
}

void Service::noteOwner(const MessagePtr& message) {
    GVariant* body = g_dbus_message_get_body(message.get());
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
        return;
    }
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, &oldOwner, &newOwner);
    std::lock_guard<std::mutex> lock(mutex_);
    if (watchedOwners_.count(name) != 0) {
        owners_[name] = newOwner;
    }
}

bool Service::senderIsOwner(const std::string& publisherBus, const char* sender) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = owners_.find(publisherBus);
        if (it != owners_.end() && it->second == sender) {
            return true;
        }
    }
    // The cached owner may lag behind; the daemon has the last word.
    VariantPtr reply;
    if (call(kDaemon, "GetNameOwner", g_variant_new("(s)", publisherBus.c_str()),
             G_VARIANT_TYPE("(s)"), reply) != VESK_OK) {
        return false;
    }
    const char* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    std::lock_guard<std::mutex> lock(mutex_);
    owners_[publisherBus] = owner;
    return std::strcmp(owner, sender) == 0;
}

void Service::deliverEvent(const MessagePtr& message) {
    const char* sender = g_dbus_message_get_sender(message.get());
    const char* member = g_dbus_message_get_member(message.get());
    GVariant* body = g_dbus_message_get_body(message.get());
    if (sender == nullptr || body == nullptr) {
        return;
    }
    const bool isEvent = std::strcmp(member, "Event") == 0;
    const bool isAnnouncement = std::strcmp(member, "PropertySet") == 0;
    if ((isEvent && !g_variant_is_of_type(body, G_VARIANT_TYPE("(sav)"))) ||
        (isAnnouncement && !g_variant_is_of_type(body, G_VARIANT_TYPE("(sv)"))) ||
        (!isEvent && !isAnnouncement)) {
        return;
    }
    std::vector<std::shared_ptr<Subscription>> subscriptions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscriptions = subscriptions_;
    }
    if (isAnnouncement) {
        const char* property = nullptr;
        GVariant* value = nullptr;
        g_variant_get(body, "(&sv)", &property, &value);
        VariantPtr holder(value);
        std::string text;
        Value v;
        VeskHasharrayStruct array;
        if (fromVariant(value, v)) {
            text = describe(v);
        } else if (hasharrayFromVariant(value, array)) {
            text = describeHasharray(array);
        } else {
            return;
        }
        for (const auto& s : subscriptions) {
            if (s->all && s->properties && senderIsOwner(s->publisherBus, sender)) {
                s->properties(property, text);
            }
        }
        return;
    }
    const char* name = nullptr;
    GVariantIter* iter = nullptr;
    g_variant_get(body, "(&sav)", &name, &iter);
    std::vector<Value> params;
    GVariant* item = nullptr;
    while (g_variant_iter_next(iter, "v", &item)) {
        Value v;
        if (fromVariant(item, v)) {
            params.push_back(std::move(v));
        }
        g_variant_unref(item);
    }
    g_variant_iter_free(iter);
    for (const auto& s : subscriptions) {
        if (closed()) {
            return;  // a callback closed the handle
        }
        if (!(s->all || s->event == name) || !senderIsOwner(s->publisherBus, sender)) {
            continue;
        }
        // One failing subscriber does not keep the event from the others.
        try {
            if (s->events) {
                s->events(s->publisher, name, params);
            }
            if (s->callback != nullptr) {
                VeskEventStruct event;
                event.source = s->publisher;
                event.name = name;
                event.params = params;
                s->callback(handle_, event.name.c_str(), &event, s->userData);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vesk: event callback failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "vesk: event callback failed\n");
        }
    }
}

void Service::serveCall(const MessagePtr& message) {
    const char* member = g_dbus_message_get_member(message.get());
    GVariant* body = g_dbus_message_get_body(message.get());
    GVariant* answer = nullptr;
    if (std::strcmp(member, "GetProperty") == 0 && body != nullptr &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
        const char* property = nullptr;
        g_variant_get(body, "(&s)", &property);
        Value value;
        int rc = get(property, value);
        answer = g_variant_new("(iv)", rc, rc == VESK_OK ? toVariant(value)
                                                         : g_variant_new_string(""));
    } else if (std::strcmp(member, "SetProperty") == 0 && body != nullptr &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(sv)"))) {
        const char* property = nullptr;
        GVariant* raw = nullptr;
        g_variant_get(body, "(&sv)", &property, &raw);
        VariantPtr holder(raw);
        Value value;
        int rc = fromVariant(raw, value) ? set(property, value) : VESK_ERR_TYPE;
        answer = g_variant_new("(i)", rc);
    } else if (std::strcmp(member, "SetHasharray") == 0 && body != nullptr &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(saa{sv})"))) {
        const char* property = nullptr;
        g_variant_get_child(body, 0, "&s", &property);
        VariantPtr raw(g_variant_get_child_value(body, 1));
        VeskHasharrayStruct request;
        VeskHasharrayStruct reply;
        hasharrayFromVariant(raw.get(), request);
        int rc = setHasharray(property, request, reply);
        answer = g_variant_new("(i@aa{sv})", rc, hasharrayToVariant(reply));
    }
    if (closed()) {
        if (answer != nullptr) {
            g_variant_unref(g_variant_ref_sink(answer));
        }
        return;
    }
    if (g_dbus_message_get_flags(message.get()) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) {
        if (answer != nullptr) {
            g_variant_unref(g_variant_ref_sink(answer));
        }
        return;
    }
    GDBusMessage* reply = nullptr;
    if (answer != nullptr) {
        reply = g_dbus_message_new_method_reply(message.get());
        g_dbus_message_set_body(reply, answer);
    } else {
        reply = g_dbus_message_new_method_error(message.get(),
                                                "org.freedesktop.DBus.Error.UnknownMethod",
                                                "No such method or wrong arguments");
    }
    g_dbus_connection_send_message(connection_, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                   nullptr, nullptr);
    g_object_unref(reply);
}

void Service::announce(const std::string& property, const std::string& text, GVariant* value) {
    PropertyObserver observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
    }
    if (observer) {
        observer(property, text);
    }
    if (!closed() && connection_ != nullptr) {
        g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, "PropertySet",
                                      g_variant_new("(sv)", property.c_str(), value), nullptr);
    } else {
        g_variant_unref(g_variant_ref_sink(value));
    }
}

int Service::get(const std::string& property, Value& value) {
    StringProperty entry;
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = strings_.find(property);
        if (it != strings_.end()) {
            entry = it->second;
            registered = true;
        }
        if (!registered || entry.getter == nullptr) {
            auto stored = values_.find(property);
            if (stored != values_.end()) {
                value = stored->second;
                return VESK_OK;
            }
            return hasharrays_.count(property) != 0 ? VESK_ERR_TYPE : VESK_ERR_NO_PROPERTY;
        }
    }
    char* text = nullptr;
    int rc = VESK_ERR_CALLBACK;
    try {
        rc = entry.getter(handle_, property.c_str(), &text, entry.userData);
    } catch (...) {
        rc = VESK_ERR_CALLBACK;
    }
    if (rc == VESK_OK && text == nullptr) {
        rc = VESK_ERR_CALLBACK;
    }
    if (rc == VESK_OK) {
        value.kind = Value::Kind::String;
        value.text = text;
    }
    std::free(text);
    return rc;
}

int Service::set(const std::string& property, const Value& value) {
    StringProperty entry;
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasharrays_.count(property) != 0) {
            return VESK_ERR_TYPE;
        }
        auto it = strings_.find(property);
        if (it != strings_.end()) {
            entry = it->second;
            registered = true;
        } else {
            values_[property] = value;
        }
    }
    if (!registered) {
        announce(property, describe(value), toVariant(value));
        return VESK_OK;
    }
    if (value.kind != Value::Kind::String) {
        return VESK_ERR_TYPE;
    }
    int rc = VESK_OK;
    if (entry.setter != nullptr) {
        try {
            rc = entry.setter(handle_, property.c_str(), value.text.c_str(), entry.userData);
        } catch (...) {
            rc = VESK_ERR_CALLBACK;
        }
    }
    if (rc == VESK_OK) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_[property] = value;
    }
    return rc;
}

int Service::setHasharray(const std::string& property, VeskHasharrayStruct& request,
                          VeskHasharrayStruct& reply) {
    HasharrayProperty entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = hasharrays_.find(property);
        if (it == hasharrays_.end()) {
            if (strings_.count(property) != 0) {
                return VESK_ERR_TYPE;
            }
            entry.callback = nullptr;
        } else {
            entry = it->second;
        }
    }
    if (entry.callback == nullptr) {
        announce(property, describeHasharray(request), hasharrayToVariant(request));
        return VESK_OK;
    }
    try {
        return entry.callback(handle_, property.c_str(), &request, &reply, entry.userData);
    } catch (...) {
        return VESK_ERR_CALLBACK;
    }
}

int Service::registerString(const std::string& property, const StringProperty& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasharrays_.erase(property);
    strings_[property] = entry;
    return VESK_OK;
}

int Service::registerHasharray(const std::string& property, const HasharrayProperty& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    strings_.erase(property);
    values_.erase(property);
    hasharrays_[property] = entry;
    return VESK_OK;
}

int Service::subscribe(const std::shared_ptr<Subscription>& subscription) {
    const std::string& bus = subscription->publisherBus;
    bool followOwner = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!subscription->all) {
            // Binding the same handler again must not make it run twice per
            // event.
            for (const auto& s : subscriptions_) {
                if (!s->all && s->publisher == subscription->publisher &&
                    s->event == subscription->event && s->callback == subscription->callback &&
                    s->userData == subscription->userData) {
                    return VESK_OK;
                }
            }
        }
        subscriptions_.push_back(subscription);
        followOwner = watchedOwners_.insert(bus).second;
    }
    int rc = VESK_OK;
    if (followOwner) {
        rc = addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                      "DBus',member='NameOwnerChanged',arg0=" + quoteMatch(bus));
        VariantPtr reply;
        if (rc == VESK_OK &&
            call(kDaemon, "GetNameOwner", g_variant_new("(s)", bus.c_str()),
                 G_VARIANT_TYPE("(s)"), reply) == VESK_OK) {
            const char* owner = nullptr;
            g_variant_get(reply.get(), "(&s)", &owner);
            std::lock_guard<std::mutex> lock(mutex_);
            owners_.emplace(bus, owner);  // a change seen meanwhile wins
        }
    }
    const std::string common = "type='signal',sender=" + quoteMatch(bus) +
                               ",path='" + kPath + "',interface='" + kInterface + "'";
    if (rc == VESK_OK) {
        if (subscription->all) {
            rc = addMatch(common + ",member='Event'");
            if (rc == VESK_OK) {
                rc = addMatch(common + ",member='PropertySet'");
            }
        } else {
            rc = addMatch(common + ",member='Event',arg0=" + quoteMatch(subscription->event));
        }
    }
    if (rc != VESK_OK) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = subscriptions_.begin(); it != subscriptions_.end(); ++it) {
            if (*it == subscription) {
                subscriptions_.erase(it);
                break;
            }
        }
        if (followOwner) {
            watchedOwners_.erase(bus);
        }
    }
    return rc;
}

}  // namespace

std::string describeHasharray(const VeskHasharrayStruct& array) {
    std::string out;
    for (size_t i = 0; i < array.hashes.size(); ++i) {
        if (i != 0) {
            out += " |";
        }
        out += " [" + std::to_string(i) + "]";
        for (const auto& entry : array.hashes[i]) {
            out += " " + escapeText(entry.first) + "=" + describe(entry.second);
        }
    }
    return "h:" + std::to_string(array.hashes.size()) + out;
}

}  // namespace detail
}  // namespace vesk

struct VeskHandleStruct {
    std::shared_ptr<vesk::detail::Service> service;
};

using vesk::detail::Service;
using vesk::detail::Value;

namespace {

bool validText(const char* text) {
    return text != nullptr && g_utf8_validate(text, -1, nullptr);
}

bool usable(const VeskHandleStruct* handle) {
    return handle != nullptr && handle->service && !handle->service->closed();
}

// A property call to a service: answered here when the service is open in
// this process, else over the bus.
int propertyGet(VeskHandleStruct* handle, const char* service, const char* property,
                Value& value) {
    if (!usable(handle) || !validText(service) || !validText(property)) {
        return VESK_ERR_INVALID_ARG;
    }
    if (auto local = vesk::detail::localService(service)) {
        return local->get(property, value);
    }
    std::string bus;
    if (!vesk::detail::busNameFor(service, bus)) {
        return VESK_ERR_INVALID_ARG;
    }
    vesk::detail::VariantPtr reply;
    int rc = handle->service->call(bus, "GetProperty", g_variant_new("(s)", property),
                                   G_VARIANT_TYPE("(iv)"), reply);
    if (rc != VESK_OK) {
        return rc;
    }
    GVariant* raw = nullptr;
    g_variant_get(reply.get(), "(iv)", &rc, &raw);
    vesk::detail::VariantPtr holder(raw);
    if (rc == VESK_OK && !vesk::detail::fromVariant(raw, value)) {
        rc = VESK_ERR_TYPE;
    }
    return rc;
}

int propertySet(VeskHandleStruct* handle, const char* service, const char* property,
                const Value& value) {
    if (!usable(handle) || !validText(service) || !validText(property)) {
        return VESK_ERR_INVALID_ARG;
    }
    if (auto local = vesk::detail::localService(service)) {
        return local->set(property, value);
    }
    std::string bus;
    if (!vesk::detail::busNameFor(service, bus)) {
        return VESK_ERR_INVALID_ARG;
    }
    vesk::detail::VariantPtr reply;
    int rc = handle->service->call(
        bus, "SetProperty", g_variant_new("(sv)", property, vesk::detail::toVariant(value)),
        G_VARIANT_TYPE("(i)"), reply);
    if (rc == VESK_OK) {
        g_variant_get(reply.get(), "(i)", &rc);
    }
    return rc;
}

}  // namespace

namespace vesk {
namespace detail {

void setPropertyObserver(VeskHandleStruct* handle, PropertyObserver observer) {
    if (usable(handle)) {
        handle->service->setObserver(std::move(observer));
    }
}

int watchPublisher(VeskHandleStruct* handle, const std::string& publisher,
                   EventObserver events, PropertyObserver properties) {
    if (!usable(handle)) {
        return VESK_ERR_INVALID_ARG;
    }
    auto subscription = std::make_shared<Subscription>();
    subscription->publisher = publisher;
    if (!busNameFor(publisher, subscription->publisherBus)) {
        return VESK_ERR_INVALID_ARG;
    }
    subscription->all = true;
    subscription->events = std::move(events);
    subscription->properties = std::move(properties);
    return handle->service->subscribe(subscription);
}

}  // namespace detail
}  // namespace vesk

extern "C" {

VeskHandleStruct* VeskOpen(const char* service) {
    return VeskOpenExt(service, 0, nullptr, nullptr);
}

VeskHandleStruct* VeskOpenExt(const char* service, unsigned flags, int* status, int* holder) {
    int ignored = 0;
    int& result = status != nullptr ? *status : ignored;
    if (holder != nullptr) {
        *holder = 0;
    }
    result = VESK_ERR_INVALID_ARG;
    if (service == nullptr || !g_utf8_validate(service, -1, nullptr)) {
        return nullptr;
    }
    std::string bus;
    if (!vesk::detail::busNameFor(service, bus)) {
        return nullptr;
    }
    result = VESK_ERR_BUS;
    const char* address = std::getenv("VESK_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        static std::once_flag once;
        std::call_once(once, [] {
            std::fprintf(stderr, "vesk: VESK_BUS_ADDRESS is not set; no device bus to open\n");
        });
        return nullptr;
    }
    auto state = std::make_shared<Service>(service, bus);
    {
        std::lock_guard<std::mutex> lock(vesk::detail::g_servicesMutex);
        auto& table = vesk::detail::services();
        auto it = table.find(service);
        if (it != table.end()) {
            auto held = it->second.lock();
            if (held && !held->closed()) {
                result = VESK_ERR_NAME_TAKEN;
                if (holder != nullptr) {
                    *holder = static_cast<int>(getpid());
                }
                return nullptr;
            }
        }
        // Reserved before the bus is asked, so two threads of this process
        // cannot both get the name.
        table[service] = state;
    }
    vesk::detail::Dispatcher::instance();  // the thread is there before any message
    result = state->connect(address) ? VESK_OK : VESK_ERR_BUS;
    if (result == VESK_OK && (flags & VESK_OPEN_UNPUBLISHED) == 0) {
        result = state->publish(holder);
    }
    if (result != VESK_OK) {
        state->close();
        std::lock_guard<std::mutex> lock(vesk::detail::g_servicesMutex);
        auto& table = vesk::detail::services();
        auto it = table.find(service);
        if (it != table.end() && it->second.lock() == state) {
            table.erase(it);
        }
        return nullptr;
    }
    auto* handle = new VeskHandleStruct{state};
    state->setHandle(handle);
    return handle;
}

int VeskPublish(VeskHandleStruct* handle, int* holder) {
    if (holder != nullptr) {
        *holder = 0;
    }
    if (!usable(handle)) {
        return VESK_ERR_INVALID_ARG;
    }
    return handle->service->publish(holder);
}

int VeskClose(VeskHandleStruct* handle) {
    if (handle == nullptr || !handle->service) {
        return VESK_ERR_INVALID_ARG;
    }
    auto state = handle->service;
    {
        std::lock_guard<std::mutex> lock(vesk::detail::g_servicesMutex);
        auto& table = vesk::detail::services();
        auto it = table.find(state->name());
        if (it != table.end() && it->second.lock() == state) {
            table.erase(it);
        }
    }
    state->close();
    state->setHandle(nullptr);
    delete handle;
    return VESK_OK;
}

int VeskSetLostCallback(VeskHandleStruct* handle, VeskLostCallback callback, void* userData) {
    if (!usable(handle)) {
        return VESK_ERR_INVALID_ARG;
    }
    return handle->service->setLostCallback(callback, userData);
}

int VeskGetIntProperty(VeskHandleStruct* handle, const char* service, const char* property,
                       int* value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    Value v;
    int rc = propertyGet(handle, service, property, v);
    if (rc != VESK_OK) {
        return rc;
    }
    if (v.kind != Value::Kind::Int) {
        return VESK_ERR_TYPE;
    }
    *value = v.number;
    return VESK_OK;
}

int VeskGetStringProperty(VeskHandleStruct* handle, const char* service, const char* property,
                          char** value) {
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    // Callers copy the text without looking at the result; a null one at
    // least is a defined value to find there.
    *value = nullptr;
    Value v;
    int rc = propertyGet(handle, service, property, v);
    if (rc != VESK_OK) {
        return rc;
    }
    if (v.kind != Value::Kind::String) {
        return VESK_ERR_TYPE;
    }
    char* text = static_cast<char*>(std::malloc(v.text.size() + 1));
    if (text == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    std::memcpy(text, v.text.c_str(), v.text.size() + 1);
    *value = text;
    return VESK_OK;
}

int VeskSetIntProperty(VeskHandleStruct* handle, const char* service, const char* property,
                       int value) {
    Value v;
    v.kind = Value::Kind::Int;
    v.number = value;
    return propertySet(handle, service, property, v);
}

int VeskSetStringProperty(VeskHandleStruct* handle, const char* service, const char* property,
                          const char* value) {
    // Any bytes: the value need not be UTF-8 (only names must).
    if (value == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    Value v;
    v.kind = Value::Kind::String;
    v.text = value;
    return propertySet(handle, service, property, v);
}

int VeskSetHasharrayProperty(VeskHandleStruct* handle, const char* service, const char* property,
                             const VeskHasharrayStruct* input, VeskHasharrayStruct** reply) {
    if (reply != nullptr) {
        *reply = nullptr;
    }
    if (!usable(handle) || !validText(service) || !validText(property) || input == nullptr ||
        reply == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    if (auto local = vesk::detail::localService(service)) {
        VeskHasharrayStruct request = *input;
        auto* answer = new VeskHasharrayStruct();
        int rc = local->setHasharray(property, request, *answer);
        *reply = answer;
        return rc;
    }
    std::string bus;
    if (!vesk::detail::busNameFor(service, bus)) {
        return VESK_ERR_INVALID_ARG;
    }
    vesk::detail::VariantPtr answer;
    int rc = handle->service->call(
        bus, "SetHasharray",
        g_variant_new("(s@aa{sv})", property, vesk::detail::hasharrayToVariant(*input)),
        G_VARIANT_TYPE("(iaa{sv})"), answer);
    if (rc != VESK_OK) {
        return rc;
    }
    g_variant_get_child(answer.get(), 0, "i", &rc);
    vesk::detail::VariantPtr hashes(g_variant_get_child_value(answer.get(), 1));
    auto* result = new VeskHasharrayStruct();
    vesk::detail::hasharrayFromVariant(hashes.get(), *result);
    *reply = result;
    return rc;
}

int VeskRegisterStringProperty(VeskHandleStruct* handle, const char* property,
                               VeskStringGetter getter, VeskStringSetter setter,
                               void* userData) {
    if (!usable(handle) || property == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    vesk::detail::StringProperty entry;
    entry.getter = getter;
    entry.setter = setter;
    entry.userData = userData;
    return handle->service->registerString(property, entry);
}

int VeskRegisterHasharrayProperty(VeskHandleStruct* handle, const char* property,
                                  VeskHasharrayCallback callback, void* userData) {
    if (!usable(handle) || property == nullptr || callback == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    vesk::detail::HasharrayProperty entry;
    entry.callback = callback;
    entry.userData = userData;
    return handle->service->registerHasharray(property, entry);
}

int VeskSubscribeExt(VeskHandleStruct* handle, const char* publisher, const char* eventName,
                     VeskEventCallback callback, void* userData) {
    if (!usable(handle) || publisher == nullptr || !validText(eventName) ||
        callback == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    auto subscription = std::make_shared<vesk::detail::Subscription>();
    subscription->publisher = publisher;
    if (!vesk::detail::busNameFor(publisher, subscription->publisherBus)) {
        return VESK_ERR_INVALID_ARG;
    }
    subscription->event = eventName;
    subscription->callback = callback;
    subscription->userData = userData;
    return handle->service->subscribe(subscription);
}

VeskEventStruct* VeskNewEvent(VeskHandleStruct* handle, const char* eventName) {
    if (!usable(handle) || !validText(eventName)) {
        return nullptr;
    }
    auto* event = new VeskEventStruct();
    event->source = handle->service->name();
    event->name = eventName;
    return event;
}

int VeskSendEvent(VeskHandleStruct* handle, VeskEventStruct* event) {
    if (!usable(handle) || event == nullptr) {
        return VESK_ERR_INVALID_ARG;
    }
    GVariantBuilder params;
    g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
    for (const Value& value : event->params) {
        g_variant_builder_add(&params, "v", vesk::detail::toVariant(value));
    }
    GError* error = nullptr;
    gboolean sent = g_dbus_connection_emit_signal(
        handle->service->connection(), nullptr, vesk::detail::kPath, vesk::detail::kInterface,
        "Event", g_variant_new("(sav)", event->name.c_str(), &params), &error);
    if (!sent) {
        int rc = vesk::detail::resultFromError(error);
        if (error != nullptr) {
            g_error_free(error);
        }
        return rc;
    }
    return VESK_OK;
}

}  // extern "C"

namespace vesk {

VeskImpl* VeskImpl::getInstance() {
    // Never destroyed, so that handles opened through it outlive static
    // destruction of the process.
    static VeskImpl* instance = new VeskImpl();
    return instance;
}

VeskImpl::VeskImpl() = default;
VeskImpl::~VeskImpl() = default;

VeskHandleStruct* VeskImpl::open(const std::string& service, int* status) {
    return VeskOpenExt(service.c_str(), 0, status, nullptr);
}

}  // namespace vesk
