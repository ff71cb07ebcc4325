#include "pndk/fs/FileIterator.h"

#include <cstring>

namespace pndk {
namespace fs {
namespace {

bool IsDotEntry(const struct dirent* entry)
{
    return std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
}

} // namespace

FileIteratorBackendImpl::FileIteratorBackendImpl(const std::string& path) : path_(path)
{
    directory_ = ::opendir(path_.c_str());
    Next();
}

FileIteratorBackendImpl::~FileIteratorBackendImpl()
{
    if (directory_ != nullptr)
        ::closedir(directory_);
}

bool FileIteratorBackendImpl::Valid() const
{
    return directory_ != nullptr && entry_ != nullptr;
}

std::string FileIteratorBackendImpl::Name() const
{
    if (!Valid())
        return std::string();
    return entry_->d_name;
}

void FileIteratorBackendImpl::Next()
{
    if (directory_ == nullptr)
        return;
    entry_ = ::readdir(directory_);
    ++index_;
    while (entry_ != nullptr && IsDotEntry(entry_))
        entry_ = ::readdir(directory_);
}

FileIterator::FileIterator() = default;

FileIterator::FileIterator(const std::string& directory)
    : backend_(std::make_unique<FileIteratorBackendImpl>(directory))
{
}

FileIterator::FileIterator(const FileIterator& other)
{
    if (!other.AtEnd())
        backend_ = std::make_unique<FileIteratorBackendImpl>((*other).DirectoryPath());
}

FileIterator& FileIterator::operator=(const FileIterator& other)
{
    if (this == &other)
        return *this;
    if (other.AtEnd()) {
        backend_.reset();
    } else {
        // Made before the old one goes, so that assigning from an iterator
        // on the same directory still sees it open.
        std::unique_ptr<FileIteratorBackend> fresh =
            std::make_unique<FileIteratorBackendImpl>((*other).DirectoryPath());
        backend_ = std::move(fresh);
    }
    return *this;
}

FileIterator::~FileIterator() = default;

FilePath FileIterator::operator*() const
{
    if (!backend_)
        return FilePath();
    return FilePath(backend_->Path() + "/" + backend_->Name());
}

void FileIterator::operator++()
{
    if (backend_)
        backend_->Next();
}

bool FileIterator::AtEnd() const
{
    return !backend_ || !backend_->Valid();
}

bool FileIterator::operator==(const FileIterator& other) const
{
    const bool end = AtEnd();
    const bool other_end = other.AtEnd();
    if (end || other_end)
        return end == other_end;
    return backend_->Path() == other.backend_->Path() && backend_->Index() == other.backend_->Index();
}

} // namespace fs
} // namespace pndk
