#include "crashnote/crashnote.h"

#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGILL, SIGFPE, SIGBUS};
constexpr int kMaxFrames = 64;
constexpr size_t kAltStackSize = 64 * 1024;

// The handler's stack when the crash is a stack overflow; static so that
// nothing is allocated at crash time.
alignas(16) char altStack[kAltStackSize];

void writeText(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Decimal text without snprintf, which is not async-signal-safe.
void writeNumber(long value) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        *--p = '-';
    }
    writeText(p);
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGBUS: return "SIGBUS";
        default: return "signal";
    }
}

void crashHandler(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    writeText("crashnote: caught ");
    writeText(signalName(sig));
    writeText(" (");
    writeNumber(sig);
    writeText(") in pid ");
    writeNumber(static_cast<long>(getpid()));
    if (info != nullptr && info->si_code <= 0) {
        // Sent (kill, raise, sigqueue), not a fault: the field a fault fills
        // with its address holds the sender's pid and uid instead, and would
        // read as an address near zero.
        writeText(", sent by pid ");
        writeNumber(static_cast<long>(info->si_pid));
        writeText(" (uid ");
        writeNumber(static_cast<long>(info->si_uid));
        writeText(")");
    } else if (info != nullptr && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE)) {
        writeText(", fault address 0x");
        char hex[2 * sizeof(void*) + 1];
        auto address = reinterpret_cast<unsigned long>(info->si_addr);
        for (int i = static_cast<int>(sizeof hex) - 2; i >= 0; --i) {
            hex[i] = "0123456789abcdef"[address & 0xf];
            address >>= 4;
        }
        hex[sizeof hex - 1] = '\0';
        writeText(hex);
    }
    writeText("\nbacktrace:\n");

    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    writeText("crashnote: end of backtrace\n");

    // Default action back, then the same signal again: it stays blocked
    // until this handler returns, and a real fault simply recurs, so the
    // process ends by the original signal.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    raise(sig);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void sdump_register_signal_handlers(void) {
    // backtrace() loads its unwinder on first use; doing that now keeps
    // dynamic loading (and malloc) out of the signal handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // Lets the handler run after a stack overflow on this thread; a stack
    // that someone else set up already is left in place.
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = altStack;
        ss.ss_size = sizeof altStack;
        sigaltstack(&ss, nullptr);
    }

    for (int sig : kSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = crashHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}
