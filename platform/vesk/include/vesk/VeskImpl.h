// libvesk++: the process-wide client object of the device bus.
#ifndef VESK_VESKIMPL_H
#define VESK_VESKIMPL_H

#include <string>

#include "vesk/vesk.h"

namespace vesk {

class VeskImpl {
public:
    // The process's client object; it lives until the process exits.
    static VeskImpl* getInstance();

    // Opens the service (as VeskOpen). *status, when status is not null,
    // receives 0 or a VeskResult code; the result is null on failure. The
    // handle is closed with VeskClose.
    virtual VeskHandleStruct* open(const std::string& service, int* status);

    virtual ~VeskImpl();

    VeskImpl(const VeskImpl&) = delete;
    VeskImpl& operator=(const VeskImpl&) = delete;

protected:
    VeskImpl();
};

}  // namespace vesk

#endif  // VESK_VESKIMPL_H
