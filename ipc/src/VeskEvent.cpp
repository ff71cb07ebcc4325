#include "PagoraIpc/VeskEvent.h"

#include "PagoraIpc/VeskWrapper.h"
#include "utils/Exception.h"

namespace PagoraIpc {

VeskEventImpl::VeskEventImpl(VeskEventStruct* event, bool owned) : event(event), owned(owned) {}

VeskEventImpl::~VeskEventImpl() {
    if (owned && event != nullptr) {
        VeskEventFree(event);
    }
}

namespace {

std::shared_ptr<VeskEventImpl> newEvent(VeskWrapperImpl* wrapper, const std::string& name) {
    VeskEventStruct* event = nullptr;
    if (wrapper != nullptr && wrapper->handle != nullptr) {
        event = VeskNewEvent(wrapper->handle, name.c_str());
    }
    return std::make_shared<VeskEventImpl>(event, true);
}

std::string copyText(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

VeskEvent::VeskEvent(VeskWrapperImpl* wrapper, const std::string& name) : impl_(newEvent(wrapper, name)) {}

VeskEvent::VeskEvent(std::shared_ptr<VeskEventImpl> event) : impl_(std::move(event)) {}

VeskEvent::~VeskEvent() = default;

VeskEventStruct* VeskEvent::raw() const {
    return impl_ ? impl_->event : nullptr;
}

std::string VeskEvent::getPublisher() {
    VeskEventStruct* event = raw();
    return event != nullptr ? copyText(VeskGetEventSource(event)) : std::string();
}

std::string VeskEvent::getEventName() {
    VeskEventStruct* event = raw();
    return event != nullptr ? copyText(VeskGetEventName(event)) : std::string();
}

template <>
int VeskEvent::getParam<int>() {
    VeskEventStruct* event = raw();
    int value = 0;
    if (event == nullptr || VeskGetIntParam(event, &value) != 0) {
        throw utils::Exception("VeskEvent: could not get param int32");
    }
    return value;
}

template <>
std::string VeskEvent::getParam<std::string>() {
    VeskEventStruct* event = raw();
    const char* value = nullptr;
    if (event == nullptr || VeskGetStringParam(event, &value) != 0) {
        throw utils::Exception("VeskEvent: could not get param string");
    }
    return copyText(value);
}

template <>
void VeskEvent::addParam<int>(const int& value) {
    if (VeskEventStruct* event = raw()) {
        VeskAddIntParam(event, value);
    }
}

template <>
void VeskEvent::addParam<std::string>(const std::string& value) {
    if (VeskEventStruct* event = raw()) {
        VeskAddStringParam(event, value.c_str());
    }
}

void VeskEvent::rewindParams() {
    if (VeskEventStruct* event = raw()) {
        VeskRewindParams(event);
    }
}

}  // namespace PagoraIpc
