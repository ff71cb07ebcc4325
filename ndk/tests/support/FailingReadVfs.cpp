#include "FailingReadVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

struct State {
    sqlite3_vfs* base = nullptr;
    std::string file_name;
    FailingReadVfs::Failure failure = FailingReadVfs::Failure::IoError;
    int bytes = 0;
    int first = 0;
    int count = 1;
    int reads = 0;
    int failures = 0;
    bool passed = false;
    bool full = false;
};

std::mutex state_mutex;
State state;
sqlite3_vfs shim_vfs;
sqlite3_io_methods shim_methods;

// The file SQLite sees: ours in front, the replaced layer's right behind.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool watched;     // the database file whose reads fail
    bool of_the_store; // a file whose writes fail while the storage is full
};

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file)->real;
}

// Whether this read of `amount` bytes fails.
bool Fails(sqlite3_file* file, int amount)
{
    if (!reinterpret_cast<ShimFile*>(file)->watched || amount < state.bytes) {
        return false;
    }
    std::lock_guard<std::mutex> lock(state_mutex);
    const int read = state.reads++;
    if (state.passed || read < state.first || (state.count != FailingReadVfs::kEvery && read >= state.first + state.count)) {
        return false;
    }
    ++state.failures;
    return true;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    if (Fails(file, amount)) {
        if (state.failure == FailingReadVfs::Failure::ShortRead) {
            // A short read must zero what it did not read.
            std::memset(buffer, 0, static_cast<std::size_t>(amount));
            return SQLITE_IOERR_SHORT_READ;
        }
        return SQLITE_IOERR_READ;
    }
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}

int Close(sqlite3_file* file)
{
    return Real(file)->pMethods->xClose(Real(file));
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<ShimFile*>(file)->of_the_store) {
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex);
            full = state.full;
        }
        sqlite3_int64 size = 0;
        if (full && Real(file)->pMethods->xFileSize(Real(file), &size) == SQLITE_OK && offset + amount > size) {
            return SQLITE_FULL;
        }
    }
    return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags)
{
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* out)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}

int SectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags)
{
    return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}

void ShmBarrier(sqlite3_file* file)
{
    Real(file)->pMethods->xShmBarrier(Real(file));
}

int ShmUnmap(sqlite3_file* file, int remove)
{
    return Real(file)->pMethods->xShmUnmap(Real(file), remove);
}

// No memory-mapped pages: every page is read through Read above.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    return SQLITE_OK;
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    const std::string file_name = name != nullptr ? std::filesystem::path(name).filename().string() : "";
    shim->watched = (flags & SQLITE_OPEN_MAIN_DB) != 0 && file_name == state.file_name;
    shim->of_the_store = file_name.find(state.file_name) != std::string::npos;
    const int result = state.base->xOpen(state.base, name, shim->real, flags, out_flags);
    // SQLite closes only a file whose methods are set.
    file->pMethods = shim->real->pMethods != nullptr ? &shim_methods : nullptr;
    return result;
}

} // namespace

FailingReadVfs::FailingReadVfs(const std::string& file_name, Failure failure, int bytes, int first, int count)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        state = State{};
        state.base = sqlite3_vfs_find(nullptr);
        state.file_name = file_name;
        state.failure = failure;
        state.bytes = bytes;
        state.first = first;
        state.count = count;
    }
    if (state.base == nullptr) {
        throw std::runtime_error("SQLite has no default file layer");
    }
    shim_vfs = *state.base;
    shim_vfs.pNext = nullptr;
    shim_vfs.zName = "failing-read";
    shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + state.base->szOsFile;
    shim_vfs.xOpen = Open;
    shim_methods = sqlite3_io_methods{3,        Close,      Read,         Write,    Truncate,   Sync,
                                      FileSize, Lock,       Unlock,       CheckReservedLock,    FileControl,
                                      SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap,
                                      Fetch,    Unfetch};
    sqlite3_vfs_register(&shim_vfs, 1);
}

FailingReadVfs::~FailingReadVfs()
{
    sqlite3_vfs_unregister(&shim_vfs);
}

void FailingReadVfs::FailReads(int first, int count)
{
    std::lock_guard<std::mutex> lock(state_mutex);
    state.first = first;
    state.count = count;
    state.passed = false;
}

void FailingReadVfs::Pass()
{
    std::lock_guard<std::mutex> lock(state_mutex);
    state.passed = true;
}

void FailingReadVfs::SetFull(bool full)
{
    std::lock_guard<std::mutex> lock(state_mutex);
    state.full = full;
}

bool FailingReadVfs::Failed() const
{
    std::lock_guard<std::mutex> lock(state_mutex);
    return state.failures > 0;
}

int FailingReadVfs::Reads() const
{
    std::lock_guard<std::mutex> lock(state_mutex);
    return state.reads;
}
