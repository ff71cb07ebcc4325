#include "PagoraIpc/VeskWrapper.h"

#include <stdlib.h>

#include "utils/Exception.h"

namespace PagoraIpc {

std::unordered_map<std::string, std::weak_ptr<VeskWrapper>> VeskWrapper::g_veskMapping;
std::string VeskWrapper::g_defaultSource;

VeskWrapperImpl::VeskWrapperImpl(VeskHandleStruct* handle) : handle(handle) {}

VeskWrapperImpl::~VeskWrapperImpl() {
    if (handle != nullptr) {
        VeskClose(handle);
    }
}

VeskWrapper::VeskWrapper(const std::string& service) : VeskWrapper(service, 0, nullptr) {}

VeskWrapper::VeskWrapper(const std::string& service, unsigned openFlags, int* status) {
    VeskHandleStruct* handle = VeskOpenExt(service.c_str(), openFlags, status, nullptr);
    if (handle != nullptr) {
        impl = std::make_shared<VeskWrapperImpl>(handle);
    }
}

VeskWrapper::VeskWrapper() = default;

VeskWrapper::~VeskWrapper() {
    // Close first: closing waits for a callback of this handle that is still
    // running, and stops new ones, so no callback can read the tables below
    // while they are being destroyed.
    impl.reset();
}

std::shared_ptr<VeskWrapper> VeskWrapper::getInstance(const std::string& service) {
    std::weak_ptr<VeskWrapper>& entry = g_veskMapping[service];
    if (std::shared_ptr<VeskWrapper> live = entry.lock()) {
        return live;
    }
    auto wrapper = std::make_shared<VeskWrapper>(service);
    entry = wrapper;
    return wrapper;
}

std::shared_ptr<VeskWrapper> VeskWrapper::getUnpublishedInstance(const std::string& service, int* status) {
    std::weak_ptr<VeskWrapper>& entry = g_veskMapping[service];
    if (std::shared_ptr<VeskWrapper> live = entry.lock()) {
        if (status != nullptr) {
            *status = VESK_OK;
        }
        return live;
    }
    auto wrapper = std::make_shared<VeskWrapper>(service, VESK_OPEN_UNPUBLISHED, status);
    entry = wrapper;
    return wrapper;
}

int VeskWrapper::publish(int* holder) {
    if (holder != nullptr) {
        *holder = 0;
    }
    VeskHandleStruct* handle = get();
    return handle != nullptr ? VeskPublish(handle, holder) : VESK_ERR_INVALID_ARG;
}

void VeskWrapper::setDefaultSource(const std::string& service) {
    g_defaultSource = service;
}

const std::string& VeskWrapper::getDefaultSource() {
    if (g_defaultSource.empty()) {
        throw utils::Exception(
            "Please make sure default Vesk source is registered using setDefaultSource() before calling "
            "getDefaultSource API");
    }
    return g_defaultSource;
}

std::shared_ptr<VeskWrapper> VeskWrapper::getDefaultInstance() {
    if (g_defaultSource.empty()) {
        throw utils::Exception(
            "Please register default Vesk source using setDefaultSource() before calling getDefaultInstance API");
    }
    return getInstance(g_defaultSource);
}

template <>
int VeskWrapper::getProperty<int>(const std::string& service, const std::string& property) {
    VeskHandleStruct* handle = get();
    int value = 0;
    if (handle == nullptr || VeskGetIntProperty(handle, service.c_str(), property.c_str(), &value) != 0) {
        throw utils::Exception("Failed to get vesk property");
    }
    return value;
}

template <>
std::string VeskWrapper::getProperty<std::string>(const std::string& service, const std::string& property) {
    VeskHandleStruct* handle = get();
    char* value = nullptr;
    if (handle == nullptr || VeskGetStringProperty(handle, service.c_str(), property.c_str(), &value) != 0) {
        free(value);
        throw utils::Exception("Failed to get vesk property");
    }
    std::string result = value != nullptr ? value : "";
    free(value);
    return result;
}

template <>
void VeskWrapper::setProperty<int>(const std::string& service, const std::string& property, const int& value) {
    VeskHandleStruct* handle = get();
    if (handle == nullptr || VeskSetIntProperty(handle, service.c_str(), property.c_str(), value) != 0) {
        throw utils::Exception("Failed to set vesk property");
    }
}

template <>
void VeskWrapper::setProperty<std::string>(const std::string& service, const std::string& property,
                                           const std::string& value) {
    VeskHandleStruct* handle = get();
    if (handle == nullptr || VeskSetStringProperty(handle, service.c_str(), property.c_str(), value.c_str()) != 0) {
        throw utils::Exception("Failed to set vesk property");
    }
}

void VeskWrapper::listenToEventImpl(const std::string& publisher, const std::string& event) {
    if (VeskHandleStruct* handle = get()) {
        VeskSubscribeExt(handle, publisher.c_str(), event.c_str(), onVeskEvent, this);
    }
}

void VeskWrapper::registerSetPropertyImpl(const std::string& property) {
    if (VeskHandleStruct* handle = get()) {
        VeskRegisterStringProperty(handle, property.c_str(), nullptr, onSetStringProperty, this);
    }
}

void VeskWrapper::setUiQueryHandler(UiQueryHandler handler) {
    uiQueryHandler = std::move(handler);
}

void VeskWrapper::registerUiQueryHasharrayPropertyImpl() {
    if (VeskHandleStruct* handle = get()) {
        VeskRegisterHasharrayProperty(handle, "uiQueryHash", onUiQueryHasharray, this);
    }
}

void VeskWrapper::sendEventImpl(std::unique_ptr<VeskEvent> event) {
    VeskHandleStruct* handle = get();
    if (handle != nullptr && event != nullptr && event->raw() != nullptr) {
        VeskSendEvent(handle, event->raw());
    }
}

VeskHandleStruct* VeskWrapper::get() {
    return impl ? impl->handle : nullptr;
}

}  // namespace PagoraIpc
