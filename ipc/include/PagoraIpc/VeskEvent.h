#pragma once

#include <memory>
#include <string>

#include "vesk/vesk.h"

namespace PagoraIpc {

class VeskWrapper;
class VeskWrapperImpl;

// One bus event record. An owned event is freed when the last share goes.
class VeskEventImpl {
public:
    VeskEventImpl(VeskEventStruct* event, bool owned);
    ~VeskEventImpl();
    VeskEventImpl(const VeskEventImpl&) = delete;
    VeskEventImpl& operator=(const VeskEventImpl&) = delete;

    VeskEventStruct* event;
    bool owned;
};

// A bus event with its parameters, read and written in order. Copies share
// the same event. An event made from a wrapper without a handle has no
// record: reads fail and writes do nothing.
class VeskEvent {
public:
    // A new event of the wrapper's service; it does not keep the wrapper alive.
    VeskEvent(VeskWrapperImpl* wrapper, const std::string& name);
    explicit VeskEvent(std::shared_ptr<VeskEventImpl> event);
    virtual ~VeskEvent();

    std::string getPublisher();
    std::string getEventName();

    // The next parameter; throws utils::Exception when it is missing or of
    // another type.
    template <typename V>
    V getParam();

    template <typename V>
    void addParam(const V& value);

    // The next getParam reads the first parameter again.
    void rewindParams();

private:
    friend class VeskWrapper;
    VeskEventStruct* raw() const;

    std::shared_ptr<VeskEventImpl> impl_;
};

template <>
int VeskEvent::getParam<int>();
template <>
std::string VeskEvent::getParam<std::string>();
template <>
void VeskEvent::addParam<int>(const int& value);
template <>
void VeskEvent::addParam<std::string>(const std::string& value);

}  // namespace PagoraIpc
