#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "PagoraIpc/MethodContainer.h"
#include "PagoraIpc/VeskEvent.h"
#include "vesk/vesk.h"

namespace PagoraIpc {

// The open bus handle of one wrapper; closed when the last share goes.
class VeskWrapperImpl {
public:
    explicit VeskWrapperImpl(VeskHandleStruct* handle);
    ~VeskWrapperImpl();
    VeskWrapperImpl(const VeskWrapperImpl&) = delete;
    VeskWrapperImpl& operator=(const VeskWrapperImpl&) = delete;

    VeskHandleStruct* handle;
};

// Bus callbacks handed to libvesk with the wrapper as user data. They run on
// the bus library's dispatch thread and never let an exception out: a failure
// is logged and answered with a non-zero status.
int onVeskEvent(VeskHandleStruct* handle, const char* eventName, VeskEventStruct* event, void* wrapper);
int onSetStringProperty(VeskHandleStruct* handle, const char* property, const char* value, void* wrapper);
int onUiQueryHasharray(VeskHandleStruct* handle, const char* property, VeskHasharrayStruct* input,
                       VeskHasharrayStruct* output, void* wrapper);

// One open bus service of this process. Wrappers are shared through the
// registry of getInstance; the bus holds a raw pointer to the wrapper for its
// callbacks, so a wrapper is never copied. A wrapper whose open failed (or a
// default-constructed one) fails every operation without touching a handle.
//
// Not synchronised: wrappers and bindings are set up during start-up on one
// thread, before the callbacks they wait for can arrive.
class VeskWrapper {
public:
    using Binding = std::pair<std::shared_ptr<MethodContainerInterface>, std::string>;
    using UiQueryHandler = std::function<std::string(int, std::string)>;

    explicit VeskWrapper(const std::string& service);
    // Opens the service with VeskOpenExt's flags; *status (when not null)
    // receives the open's VeskResult.
    VeskWrapper(const std::string& service, unsigned openFlags, int* status);
    VeskWrapper();
    ~VeskWrapper();
    VeskWrapper(const VeskWrapper&) = delete;
    VeskWrapper& operator=(const VeskWrapper&) = delete;

    // The live wrapper of the service, or a newly opened one.
    static std::shared_ptr<VeskWrapper> getInstance(const std::string& service);
    static void setDefaultSource(const std::string& service);
    static const std::string& getDefaultSource();
    static std::shared_ptr<VeskWrapper> getDefaultInstance();
    // As getInstance, but a wrapper it opens does not take the service's
    // name until publish(): the set-properties bound meanwhile are all in
    // place before another process can reach the service, so none of their
    // sets is taken and then lost. *status (when not null) receives the
    // open's VeskResult, 0 for a live wrapper found.
    static std::shared_ptr<VeskWrapper> getUnpublishedInstance(const std::string& service, int* status);
    // Takes the service's name (VeskPublish): 0, also when the wrapper holds
    // it already; VESK_ERR_NAME_TAKEN with *holder the holding process's id
    // (0 when the bus does not tell); VESK_ERR_INVALID_ARG without a handle;
    // else the bus's failure.
    int publish(int* holder);

    // V: int or std::string. Throw utils::Exception when the bus call fails.
    template <typename V>
    V getProperty(const std::string& service, const std::string& property);
    template <typename V>
    void setProperty(const std::string& service, const std::string& property, const V& value);

    // Calls object->method with the event's parameters each time the
    // publisher sends the event; a later binding of the same pair replaces
    // this one and subscribes again.
    template <class T, class R, class... Args>
    void listenToEvent(const std::string& publisher, const std::string& event, T* object, R (T::*method)(Args...));

    // Calls object->method with the new value when another process sets the
    // string property on this service.
    template <class T>
    void registerSetProperty(const std::string& property, T* object, void (T::*method)(std::string));

    void listenToEventImpl(const std::string& publisher, const std::string& event);
    void registerSetPropertyImpl(const std::string& property);

    // Set the handler before registering the property: queries arrive on the
    // bus library's thread.
    void setUiQueryHandler(UiQueryHandler handler);
    void registerUiQueryHasharrayPropertyImpl();

    void sendEventImpl(std::unique_ptr<VeskEvent> event);

    VeskHandleStruct* get();

    std::shared_ptr<VeskWrapperImpl> impl;
    std::unordered_map<std::string, std::unordered_map<std::string, Binding>> eventBindings;
    std::unordered_map<std::string, Binding> setPropertyBindings;
    UiQueryHandler uiQueryHandler;

private:
    static std::unordered_map<std::string, std::weak_ptr<VeskWrapper>> g_veskMapping;
    static std::string g_defaultSource;
};

template <>
int VeskWrapper::getProperty<int>(const std::string& service, const std::string& property);
template <>
std::string VeskWrapper::getProperty<std::string>(const std::string& service, const std::string& property);
template <>
void VeskWrapper::setProperty<int>(const std::string& service, const std::string& property, const int& value);
template <>
void VeskWrapper::setProperty<std::string>(const std::string& service, const std::string& property,
                                           const std::string& value);

template <class T, class R, class... Args>
void VeskWrapper::listenToEvent(const std::string& publisher, const std::string& event, T* object,
                                R (T::*method)(Args...)) {
    eventBindings[publisher][event] =
        Binding(std::make_shared<MethodContainer<T, R, Args...>>(object, method), detail::signatureOf<Args...>());
    listenToEventImpl(publisher, event);
}

template <class T>
void VeskWrapper::registerSetProperty(const std::string& property, T* object, void (T::*method)(std::string)) {
    setPropertyBindings[property] =
        Binding(std::make_shared<MethodContainer<T, void, std::string>>(object, method), "s");
    registerSetPropertyImpl(property);
}

}  // namespace PagoraIpc
