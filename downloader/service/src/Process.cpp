#include "pncdm/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "PagoraUtils/Logger.h"
#include "devicepath/DevicePath.h"

namespace pncdm {

namespace {

const char* const kTag = "ProcessInitializer";
constexpr int kInfo = 2;
constexpr int kError = 10;
// Flush every line: the service is usually stopped by a signal, and its
// last lines are the ones worth having.
constexpr unsigned kLogOptions = 8;

const char* const kPidFile = "/var/run/Fetchwell.pid";
const char* const kUtilsLibrary = "/usr/lib/libtamselutils.so";
const char* const kCrashLibrary = "/usr/lib/libCrashnote.so";

const int kTerminationSignals[] = {SIGTERM, SIGQUIT, SIGINT, SIGHUP, SIGABRT};

std::string PidPath() { return devicepath::path(kPidFile); }

}  // namespace

GModule* Process::utilsLibrary_ = nullptr;
int (*Process::checkSingleton_)(const char*) = nullptr;
void (*Process::cleanSingleton_)(const char*, int) = nullptr;
int Process::fid_ = 0;
GModule* Process::crashLibrary_ = nullptr;
void (*Process::registerCrashHandlers_)() = nullptr;
SignalHandler* Process::signalHandler_ = nullptr;
int Process::signalPipe_[2] = {-1, -1};

int Process::Init() {
    if (utilsLibrary_ == nullptr) {
        utilsLibrary_ = g_module_open(devicepath::path(kUtilsLibrary).c_str(), G_MODULE_BIND_LAZY);
        if (utilsLibrary_ == nullptr) {
            PagoraUtils::Logger::logError("Failed to load library", kTag, __LINE__, kError);
            return -1;
        }
        gpointer symbol = nullptr;
        if (g_module_symbol(utilsLibrary_, "tamsel_daemon_checksingleton", &symbol)) {
            checkSingleton_ = reinterpret_cast<int (*)(const char*)>(symbol);
        }
        symbol = nullptr;
        if (g_module_symbol(utilsLibrary_, "tamsel_daemon_cleansingleton", &symbol)) {
            cleanSingleton_ = reinterpret_cast<void (*)(const char*, int)>(symbol);
        }
    }
    PagoraUtils::Logger::setOptionsMask(kLogOptions);
    if (checkSingleton_ == nullptr) {
        PagoraUtils::Logger::logError("Failed to load method", kTag, __LINE__, kError);
        return -1;
    }
    fid_ = checkSingleton_(PidPath().c_str());
    if (cleanSingleton_ == nullptr) {
        PagoraUtils::Logger::logError("Failed to load method", kTag, __LINE__, kError);
        return -1;
    }
    PagoraUtils::Logger::logInfo("initialized process fid: " + std::to_string(fid_), kTag, __LINE__, kInfo);
    return fid_;
}

void Process::Cleanup() {
    PagoraUtils::Logger::logInfo("cleaned process fid: " + std::to_string(fid_), kTag, __LINE__, kInfo);
    if (cleanSingleton_ != nullptr) {
        cleanSingleton_(PidPath().c_str(), fid_);
    }
}

int Process::registerSystemSingnals(SignalHandler* handler) {
    PagoraUtils::Logger::logInfo("registerSystemSingnals ", kTag, __LINE__, kInfo);
    signalHandler_ = handler;
    if (crashLibrary_ == nullptr) {
        crashLibrary_ = g_module_open(devicepath::path(kCrashLibrary).c_str(), G_MODULE_BIND_LAZY);
        if (crashLibrary_ == nullptr) {
            PagoraUtils::Logger::logError("Failed to load library", kTag, __LINE__, kError);
            return -1;
        }
        gpointer symbol = nullptr;
        if (!g_module_symbol(crashLibrary_, "sdump_register_signal_handlers", &symbol) || symbol == nullptr) {
            PagoraUtils::Logger::logError("Failed to load method", kTag, __LINE__, kError);
            return -1;
        }
        registerCrashHandlers_ = reinterpret_cast<void (*)()>(symbol);
    }
    if (registerCrashHandlers_ == nullptr) {
        PagoraUtils::Logger::logError("Failed to load method", kTag, __LINE__, kError);
        return -1;
    }
    registerCrashHandlers_();

    // A signal may interrupt a thread inside the logger or GLib, so the
    // handler only writes the number to this pipe; the main loop reads it
    // and does the logging and quitting where every lock is free. The write
    // end never blocks: a flood of signals loses the surplus, not the loop.
    if (signalPipe_[0] < 0) {
        if (pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
            signalPipe_[0] = signalPipe_[1] = -1;
            PagoraUtils::Logger::logError("Failed to create the signal pipe", kTag, __LINE__, kError);
            return -1;
        }
        g_unix_fd_add(signalPipe_[0], G_IO_IN, &Process::DeliverSignals, nullptr);
    }

    // After the crash-dump handlers, so these five end up with ours.
    int result = 0;
    for (int number : kTerminationSignals) {
        result = signal(number, &Process::HandleTerminationSignal) == SIG_ERR ? -1 : 0;
    }
    return result;
}

void Process::HandleTerminationSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (signalPipe_[1] >= 0) {
        ssize_t written = write(signalPipe_[1], &number, 1);
        (void)written;
    }
    errno = savedErrno;
    // For SIGABRT raised by abort() the process still ends once this
    // returns: abort() restores the default action and raises again.
}

gboolean Process::DeliverSignals(gint fd, GIOCondition, gpointer) {
    unsigned char numbers[64];
    ssize_t count;
    while ((count = read(fd, numbers, sizeof numbers)) > 0 || (count < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < count; ++i) {
            const int number = numbers[i];
            PagoraUtils::Logger::logInfo("received signal:  " + std::to_string(number), kTag, __LINE__, kInfo);
            if (signalHandler_ != nullptr) {
                signalHandler_->HandleSignal(number);
            }
        }
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace pncdm
