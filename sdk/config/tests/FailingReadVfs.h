#pragma once

#include <string>

// SQLite's default file layer for as long as the object lives, with one
// read of one database file failing once: what a passing read error of
// the storage looks like to SQLite. Every other call goes to the layer it
// replaced. One object at a time; the connections opened through it must
// be closed before it goes.
class FailingReadVfs {
public:
    enum class Failure {
        IoError,   // the read reports an I/O error
        ShortRead, // the read comes back short, its bytes as zeros
    };

    // Fails the first read of at least `bytes` bytes of the database file
    // named `file_name` (no folder).
    FailingReadVfs(const std::string& file_name, Failure failure, int bytes);
    ~FailingReadVfs();

    FailingReadVfs(const FailingReadVfs&) = delete;
    FailingReadVfs& operator=(const FailingReadVfs&) = delete;

    // Whether the failure was given.
    bool Failed() const;
};
