#include "pndk/fs/FileHandle.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pndk {
namespace fs {
namespace {

// Looked at without following: a link inside a tree being removed is an
// entry of that tree, while its target belongs to someone else.
bool IsLinkEntry(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

FileHandle::FileHandle(const std::string& path) : backend_(std::make_unique<FileHandleBackendImpl>(path)) {}

FileHandle::FileHandle(const FileHandle& other)
    : backend_(std::make_unique<FileHandleBackendImpl>(other.backend_->Path()))
{
}

FileHandle& FileHandle::operator=(const FileHandle& other)
{
    if (this != &other)
        backend_ = std::make_unique<FileHandleBackendImpl>(other.backend_->Path());
    return *this;
}

FileHandle::~FileHandle() = default;

FilePath FileHandle::Path() const { return FilePath(backend_->Path()); }
std::string FileHandle::FileName() const { return Path().FileName(); }

bool FileHandle::Exists() const { return backend_->Exists(); }
bool FileHandle::IsFile() const { return backend_->IsFile(); }
bool FileHandle::IsDirectory() const { return backend_->IsDirectory(); }
bool FileHandle::IsSymbolicLink() const { return backend_->IsSymbolicLink(); }
FileSize FileHandle::Size() const { return backend_->Size(); }
FileTime FileHandle::AccessTime() const { return backend_->AccessTime(); }
FileTime FileHandle::ModificationTime() const { return backend_->ModificationTime(); }
unsigned int FileHandle::UserId() const { return backend_->UserId(); }
unsigned int FileHandle::GroupId() const { return backend_->GroupId(); }
unsigned long FileHandle::Permissions() const { return backend_->Permissions(); }
void FileHandle::SetUserId(unsigned int uid) { backend_->SetUserId(uid); }
void FileHandle::SetGroupId(unsigned int gid) { backend_->SetGroupId(gid); }
void FileHandle::SetPermissions(unsigned long mode) { backend_->SetPermissions(mode); }

bool FileHandle::CreateDirectory() { return backend_->CreateDirectory(); }
bool FileHandle::RemoveDirectory() { return backend_->RemoveDirectory(); }
bool FileHandle::Remove() { return backend_->Remove(); }
bool FileHandle::Copy(FileHandle& target) { return backend_->Copy(target); }
bool FileHandle::Move(FileHandle& target) { return backend_->Move(target); }
bool FileHandle::CreateHardLink(FileHandle& target) { return backend_->CreateHardLink(target); }
bool FileHandle::CreateSymbolicLink(FileHandle& target) { return backend_->CreateSymbolicLink(target); }
bool FileHandle::Rename(const std::string& name) { return backend_->Rename(name); }

std::vector<std::string> FileHandle::ListDirectory() const { return backend_->ListDirectory(); }
FileIterator FileHandle::Begin() const { return FileIterator(backend_->Path()); }

FileHandle FileHandle::Open(const FilePath& path) const { return FileHandle(Path().Resolve(path).Path()); }
FileHandle FileHandle::Open(const std::string& path) const { return FileHandle(Path().Resolve(path).Path()); }
FileHandle FileHandle::ParentDirectory() const { return FileHandle(Path().Resolve("..").Resolved()); }

std::unique_ptr<std::ifstream> FileHandle::CreateInputStream(std::ios_base::openmode mode) const
{
    return backend_->CreateInputStream(mode);
}

std::unique_ptr<std::ofstream> FileHandle::CreateOutputStream(std::ios_base::openmode mode) const
{
    return backend_->CreateOutputStream(mode);
}

void FileHandle::UpdateFileStatus() { backend_->UpdateFileStatus(); }

bool FileHandle::RemoveDirectoryRecursive()
{
    if (!IsDirectory())
        return false;
    // A link to a directory named by the caller goes as an entry, never its
    // target tree.
    if (IsSymbolicLink())
        return RemoveDirectory();
    for (FileIterator it = Begin(), end = End(); it != end; ++it) {
        const std::string entry = (*it).Path();
        FileHandle child(entry);
        if (IsLinkEntry(entry)) {
            const int rc = ::unlink(entry.c_str());
            (void)rc;
        } else if (child.IsDirectory()) {
            child.RemoveDirectoryRecursive();
        } else if (child.IsFile()) {
            child.Remove();
        }
    }
    return RemoveDirectory();
}

} // namespace fs
} // namespace pndk
