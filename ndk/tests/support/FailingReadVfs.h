#pragma once

#include <string>

// SQLite's default file layer for as long as the object lives, with reads
// of one database file failing as a failing storage fails them, and, when
// asked, writes failing as on a full storage. Every other call goes to the
// layer it replaced. One object at a time; the connections opened through it
// must be closed before it goes. Thread-safe.
class FailingReadVfs {
public:
    enum class Failure {
        IoError,   // the read reports an I/O error
        ShortRead, // the read comes back short, its bytes as zeros
    };
    // A count of failing reads that never ends.
    static constexpr int kEvery = -1;

    // Of the reads of at least `bytes` bytes of the database file named
    // `file_name` (no folder), counted from 0 as they come, fails `count`
    // reads (kEvery: all) from read `first` on: one passing error, a burst,
    // or a file that fails every read.
    FailingReadVfs(const std::string& file_name, Failure failure, int bytes, int first = 0, int count = 1);
    ~FailingReadVfs();

    FailingReadVfs(const FailingReadVfs&) = delete;
    FailingReadVfs& operator=(const FailingReadVfs&) = delete;

    // From now on `count` reads fail from read `first` on, as the
    // constructor says; a fault that had passed comes back.
    void FailReads(int first, int count);

    // The fault has passed: no read fails from now on. A test's stand-in for
    // the stores' pause (psdk::testing::SetPassingFaultPause) calls it when
    // the failures it makes are a burst that a pause outlasts.
    void Pass();

    // From now on (until called with false) a write that would make a file
    // whose name holds `file_name` longer fails as on a full storage: the
    // store, its journal and the fresh files beside it.
    void SetFull(bool full);

    // Whether a failure was given, and how many reads were counted.
    bool Failed() const;
    int Reads() const;
};
