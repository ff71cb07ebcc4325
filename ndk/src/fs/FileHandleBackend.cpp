#include "pndk/fs/FileHandleBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "pndk/fs/FileHandle.h"
#include "pndk/fs/FileIterator.h"
#include "pndk/fs/FilePath.h"

namespace pndk {
namespace fs {
namespace {

FileTime ClampTime(time_t seconds)
{
    if (seconds > std::numeric_limits<FileTime>::max())
        return std::numeric_limits<FileTime>::max();
    if (seconds < std::numeric_limits<FileTime>::min())
        return std::numeric_limits<FileTime>::min();
    return static_cast<FileTime>(seconds);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now and tells whether the close succeeded; a failed close of
    // a written file may mean that written data did not reach the disk.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Transfer(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<std::size_t>(got)))
            return false;
    }
}

} // namespace

FileHandleBackendImpl::FileHandleBackendImpl(const std::string& path) : path_(path) {}

FileHandleBackendImpl::~FileHandleBackendImpl() = default;

void FileHandleBackendImpl::ReadFileStatus() const
{
    if (status_)
        return;
    auto status = std::make_unique<struct stat>();
    if (::lstat(path_.c_str(), status.get()) != 0)
        return;
    if (!S_ISLNK(status->st_mode)) {
        symbolic_link_ = false;
        status_ = std::move(status);
        return;
    }
    symbolic_link_ = true;
    // A link is described by its target; a dangling one counts as missing.
    if (::stat(path_.c_str(), status.get()) == 0)
        status_ = std::move(status);
}

bool FileHandleBackendImpl::Exists() const
{
    ReadFileStatus();
    return status_ != nullptr;
}

bool FileHandleBackendImpl::IsFile() const
{
    return Exists() && S_ISREG(status_->st_mode);
}

bool FileHandleBackendImpl::IsDirectory() const
{
    return Exists() && S_ISDIR(status_->st_mode);
}

bool FileHandleBackendImpl::IsSymbolicLink() const
{
    return Exists() && symbolic_link_;
}

FileSize FileHandleBackendImpl::Size() const
{
    if (!IsFile())
        return 0;
    const auto size = static_cast<unsigned long long>(status_->st_size);
    if (size > std::numeric_limits<FileSize>::max())
        return std::numeric_limits<FileSize>::max();
    return static_cast<FileSize>(size);
}

FileTime FileHandleBackendImpl::AccessTime() const
{
    return Exists() ? ClampTime(status_->st_atime) : 0;
}

FileTime FileHandleBackendImpl::ModificationTime() const
{
    return Exists() ? ClampTime(status_->st_mtime) : 0;
}

unsigned int FileHandleBackendImpl::UserId() const
{
    return Exists() ? status_->st_uid : 0;
}

unsigned int FileHandleBackendImpl::GroupId() const
{
    return Exists() ? status_->st_gid : 0;
}

unsigned long FileHandleBackendImpl::Permissions() const
{
    return Exists() ? (status_->st_mode & 0777) : 0;
}

void FileHandleBackendImpl::SetPermissions(unsigned long mode)
{
    const int rc = ::chmod(path_.c_str(), static_cast<mode_t>(mode & 0777));
    (void)rc;
    UpdateFileStatus();
}

void FileHandleBackendImpl::SetUserId(unsigned int uid)
{
    const int rc = ::chown(path_.c_str(), uid, GroupId());
    (void)rc;
    UpdateFileStatus();
}

void FileHandleBackendImpl::SetGroupId(unsigned int gid)
{
    const int rc = ::chown(path_.c_str(), UserId(), gid);
    (void)rc;
    UpdateFileStatus();
}

bool FileHandleBackendImpl::CreateDirectory()
{
    if (Exists())
        return false;
    if (::mkdir(path_.c_str(), 0775) != 0)
        return false;
    UpdateFileStatus();
    return true;
}

bool FileHandleBackendImpl::RemoveDirectory()
{
    if (!Exists())
        return true;
    if (std::remove(path_.c_str()) != 0)
        return false;
    UpdateFileStatus();
    return true;
}

bool FileHandleBackendImpl::Remove()
{
    if (!IsFile() && !(Exists() && IsSymbolicLink()))
        return false;
    // unlink, not remove: the cached kind may be stale, and a directory
    // that took the file's place must never go.
    if (::unlink(path_.c_str()) != 0)
        return false;
    UpdateFileStatus();
    return true;
}

std::string FileHandleBackendImpl::Destination(const FileHandle& target) const
{
    if (target.IsDirectory())
        return target.Path().Resolve(FilePath(path_).FileName()).FullPath();
    return target.Path().FullPath();
}

bool FileHandleBackendImpl::Copy(const FileHandle& target)
{
    if (!IsFile())
        return false;
    const std::string destination = Destination(target);

    // The source is opened first so that a source that cannot be read
    // leaves the destination as it was.
    Descriptor source(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        return false;
    Descriptor sink(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (sink.get() < 0)
        return false;

    // Emptying a file that is also the source would lose its content.
    struct stat from {};
    struct stat to {};
    if (::fstat(source.get(), &from) != 0 || ::fstat(sink.get(), &to) != 0)
        return false;
    if (from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return false;
    // As opening for writing would: only a regular file is emptied, so that
    // a device such as /dev/null still takes the content.
    if (S_ISREG(to.st_mode) && ::ftruncate(sink.get(), 0) != 0)
        return false;

    const bool transferred = Transfer(source.get(), sink.get());
    const bool closed = sink.Close();
    return transferred && closed;
}

bool FileHandleBackendImpl::Move(const FileHandle& target)
{
    if (!Exists())
        return false;
    const std::string destination = Destination(target);
    if (std::rename(path_.c_str(), destination.c_str()) != 0)
        return false;
    UpdateFileStatus();
    return true;
}

bool FileHandleBackendImpl::Rename(const std::string& name)
{
    if (!Exists())
        return false;
    const std::string directory = FilePath(path_).DirectoryPath();
    const std::string renamed = directory.empty() ? name : directory + "/" + name;
    if (std::rename(path_.c_str(), renamed.c_str()) != 0)
        return false;
    path_ = renamed;
    UpdateFileStatus();
    return true;
}

bool FileHandleBackendImpl::CreateHardLink(const FileHandle& target)
{
    if (!Exists())
        return false;
    const std::string link = target.IsDirectory() ? Destination(target) : target.Path().Path();
    return ::link(path_.c_str(), link.c_str()) == 0;
}

bool FileHandleBackendImpl::CreateSymbolicLink(const FileHandle& target)
{
    if (!Exists())
        return false;
    const std::string link = target.IsDirectory() ? Destination(target) : target.Path().Path();
    return ::symlink(path_.c_str(), link.c_str()) == 0;
}

std::vector<std::string> FileHandleBackendImpl::ListDirectory() const
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(path_.c_str());
    if (directory == nullptr)
        return names;
    while (const struct dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    return names;
}

FileIterator FileHandleBackendImpl::Begin() const
{
    return FileIterator(path_);
}

FileHandle FileHandleBackendImpl::Open(const std::string& path) const
{
    return FileHandle(FilePath(path_).Resolve(path).Path());
}

std::unique_ptr<std::ifstream> FileHandleBackendImpl::CreateInputStream(std::ios_base::openmode mode) const
{
    return std::make_unique<std::ifstream>(path_, mode | std::ios_base::in);
}

std::unique_ptr<std::ofstream> FileHandleBackendImpl::CreateOutputStream(std::ios_base::openmode mode) const
{
    return std::make_unique<std::ofstream>(path_, mode | std::ios_base::out);
}

void FileHandleBackendImpl::UpdateFileStatus()
{
    status_.reset();
}

} // namespace fs
} // namespace pndk
