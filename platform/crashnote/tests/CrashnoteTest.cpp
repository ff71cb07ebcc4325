#include "crashnote/crashnote.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct ChildResult {
    int status = 0;
    std::string stderrText;
    pid_t pid = -1;
};

// Runs `body` in a forked child whose standard error is collected.
ChildResult runChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        body();
        _exit(0);  // reached only when the child did not crash
    }
    close(fds[1]);
    ChildResult result;
    result.pid = pid;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        result.stderrText.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

void writeToReadOnlyPage() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

int backtraceFrames(const std::string& text) {
    const auto begin = text.find("backtrace:\n");
    const auto end = text.find("crashnote: end of backtrace");
    if (begin == std::string::npos || end == std::string::npos) {
        return 0;
    }
    int frames = 0;
    for (auto pos = text.find("[0x", begin); pos != std::string::npos && pos < end; pos = text.find("[0x", pos + 1)) {
        ++frames;
    }
    return frames;
}

}  // namespace

TEST(Crashnote, CrashPrintsBacktraceAndDiesBySameSignal) {
    struct Case {
        int signal;
        const char* name;
        std::function<void()> crash;
    };
    const std::vector<Case> cases = {
        {SIGSEGV, "SIGSEGV", writeToReadOnlyPage},
        {SIGABRT, "SIGABRT", [] { abort(); }},
        {SIGILL, "SIGILL", [] { raise(SIGILL); }},
        {SIGFPE, "SIGFPE", [] { raise(SIGFPE); }},
        {SIGBUS, "SIGBUS", [] { raise(SIGBUS); }},
    };
    for (const auto& c : cases) {
        const ChildResult r = runChild([&c] {
            sdump_register_signal_handlers();
            c.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(r.status)) << c.name << " status " << r.status << "\n" << r.stderrText;
        EXPECT_EQ(WTERMSIG(r.status), c.signal) << c.name;
        EXPECT_NE(r.stderrText.find(std::string("crashnote: caught ") + c.name), std::string::npos) << r.stderrText;
        EXPECT_GT(backtraceFrames(r.stderrText), 1) << r.stderrText;
    }
}

// A fault names its address; a signal that a process sent names the sender,
// whose pid would otherwise read as an address near zero.
TEST(Crashnote, AFaultNamesItsAddressASentSignalItsSender) {
    const struct {
        const char* name;
        std::function<void()> crash;
        bool sent;
    } cases[] = {
        {"fault", writeToReadOnlyPage, false},
        {"kill", [] { kill(getpid(), SIGSEGV); }, true},
        {"raise", [] { raise(SIGSEGV); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = runChild([&c] {
            sdump_register_signal_handlers();
            c.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.stderrText;
        const std::string sender = ", sent by pid " + std::to_string(r.pid) + " (uid " + std::to_string(getuid()) + ")";
        EXPECT_EQ(r.stderrText.find(sender) != std::string::npos, c.sent) << r.stderrText;
        EXPECT_EQ(r.stderrText.find("fault address 0x") != std::string::npos, !c.sent) << r.stderrText;
    }
}

TEST(Crashnote, WithoutHandlersNothingIsPrinted) {
    // SIGILL: the sanitizers leave it alone, so the default action applies.
    const ChildResult r = runChild([] { raise(SIGILL); });
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGILL);
    EXPECT_EQ(r.stderrText.find("crashnote"), std::string::npos);
}

TEST(Crashnote, LoadedAtRunTimeBySymbolName) {
    const ChildResult r = runChild([] {
        void* lib = dlopen(CRASHNOTE_LIBRARY, RTLD_LAZY);
        if (lib == nullptr) {
            _exit(3);
        }
        auto reg = reinterpret_cast<void (*)()>(dlsym(lib, "sdump_register_signal_handlers"));
        if (reg == nullptr) {
            _exit(4);
        }
        reg();
        writeToReadOnlyPage();
    });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << "exit " << (WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1);
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_GT(backtraceFrames(r.stderrText), 1) << r.stderrText;
    EXPECT_NE(std::string(CRASHNOTE_LIBRARY).find("libCrashnote.so"), std::string::npos);
}
