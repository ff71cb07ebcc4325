#include "FailingReadVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

struct State {
    sqlite3_vfs* base = nullptr;
    std::string file_name;
    FailingReadVfs::Failure failure = FailingReadVfs::Failure::IoError;
    int bytes = 0;
    bool failed = false;
};

State state;
sqlite3_vfs shim_vfs;
sqlite3_io_methods shim_methods;

// The file SQLite sees: ours in front, the replaced layer's right behind.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool watched;
};

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file)->real;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<ShimFile*>(file)->watched && !state.failed && amount >= state.bytes) {
        state.failed = true;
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
    shim->watched = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr &&
                    std::filesystem::path(name).filename() == state.file_name;
    const int result = state.base->xOpen(state.base, name, shim->real, flags, out_flags);
    // SQLite closes only a file whose methods are set.
    file->pMethods = shim->real->pMethods != nullptr ? &shim_methods : nullptr;
    return result;
}

} // namespace

FailingReadVfs::FailingReadVfs(const std::string& file_name, Failure failure, int bytes)
{
    state = State{sqlite3_vfs_find(nullptr), file_name, failure, bytes, false};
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

bool FailingReadVfs::Failed() const
{
    return state.failed;
}
