// Runs the fake-catalogd program for one test. Not thread-safe: one thread
// drives an instance.
#ifndef CATALOGD_FAKECATALOGD_H
#define CATALOGD_FAKECATALOGD_H

#include <cstdint>
#include <string>
#include <vector>

#include "fakehttp/FakeProgram.h"

namespace catalogd {

class FakeCatalogd {
public:
    struct Options {
        std::string entriesFile;
        std::string tokenFile;
        std::string recordFile;  // empty: no record
        std::uint16_t port = 0;  // 0: a free port
        bool stall = false;
    };

    // Starts the program and waits until it listens ("port N"), or until it
    // has ended; running() tells which. The program's error output passes
    // through to the test's.
    explicit FakeCatalogd(const Options& options);
    FakeCatalogd(const FakeCatalogd&) = delete;
    FakeCatalogd& operator=(const FakeCatalogd&) = delete;

    bool running() const { return program_.running(); }
    std::uint16_t port() const { return program_.port(); }

    // The lines of the record file so far, in order; none without one.
    std::vector<std::string> recordLines() const;

    // Sends SIGTERM and waits up to `timeoutMs` for the program to end; a
    // program still running then is killed and the result is false. Also
    // false when it ended with a status other than 0.
    bool stop(int timeoutMs = 5000);

private:
    std::string recordFile_;
    fakehttp::FakeProgram program_;
};

}  // namespace catalogd

#endif  // CATALOGD_FAKECATALOGD_H
