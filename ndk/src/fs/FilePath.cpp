#include "pndk/fs/FilePath.h"

#include <utility>
#include <vector>

namespace pndk {
namespace fs {
namespace {

// Components as a line reader with "/" as the line end sees them: a
// leading "/" gives an empty first one, a trailing "/" gives none.
std::vector<std::string> SplitComponents(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type slash = text.find('/', start);
        if (slash == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

bool IsDrive(const std::string& component)
{
    return component.size() == 2 && component[1] == ':';
}

bool IsRoot(const std::string& component)
{
    return component.empty() || IsDrive(component);
}

} // namespace

FilePath::FilePath() = default;

FilePath::FilePath(std::string text) : path_(std::move(text)) {}

FilePath& FilePath::operator=(const FilePath& other)
{
    if (this != &other) {
        path_ = other.path_;
        cached_ = false;
    }
    return *this;
}

void FilePath::SetPath(const std::string& text)
{
    path_ = text;
    cached_ = false;
}

bool FilePath::EndingSeparator() const
{
    return !path_.empty() && path_.back() == '/';
}

const std::string& FilePath::FullPath() const
{
    Cache();
    return full_path_;
}

const std::string& FilePath::FileName() const
{
    Cache();
    return file_name_;
}

const std::string& FilePath::FileBaseName() const
{
    Cache();
    return base_name_;
}

const std::string& FilePath::Extension() const
{
    Cache();
    return extension_;
}

const std::string& FilePath::DirectoryPath() const
{
    Cache();
    return directory_path_;
}

const std::string& FilePath::DriveLetter() const
{
    Cache();
    return drive_letter_;
}

bool FilePath::IsAbsolute() const
{
    Cache();
    return absolute_;
}

void FilePath::Cache() const
{
    if (cached_)
        return;
    full_path_.clear();
    file_name_.clear();
    base_name_.clear();
    extension_.clear();
    directory_path_.clear();
    drive_letter_.clear();
    absolute_ = false;

    std::vector<std::string> parts = SplitComponents(path_);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i == 0 && IsRoot(parts[0])) {
            if (IsDrive(parts[0]))
                drive_letter_ = parts[0].substr(0, 1);
            parts[0] += '/';
            absolute_ = true;
        } else if (i + 1 < parts.size() && !parts[i].empty()) {
            parts[i] += '/';
        }
    }

    if (!parts.empty())
        file_name_ = parts.back();
    if (parts.size() >= 2) {
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            directory_path_ += parts[i];
        full_path_ = directory_path_ + file_name_;
    } else if (parts.size() == 1) {
        if (absolute_) {
            directory_path_ = parts[0];
            full_path_ = directory_path_;
        } else {
            full_path_ = file_name_;
        }
    }

    // A leading dot (".profile") does not start an extension.
    const std::string::size_type dot = file_name_.size() > 1 ? file_name_.find('.', 1) : std::string::npos;
    if (dot == std::string::npos || file_name_ == "." || file_name_ == "..") {
        base_name_ = file_name_;
    } else {
        base_name_ = file_name_.substr(0, dot);
        extension_ = file_name_.substr(dot);
    }
    cached_ = true;
}

FilePath FilePath::Resolve(const std::string& other) const
{
    FilePath result(other);
    if (result.IsAbsolute())
        return result;
    return FilePath(path_ + (EndingSeparator() ? "" : "/") + other);
}

FilePath FilePath::Resolve(const FilePath& other) const
{
    if (other.IsAbsolute())
        return other;
    return FilePath(path_ + (EndingSeparator() ? "" : "/") + other.Path());
}

std::string FilePath::Resolved() const
{
    const std::vector<std::string> parts = SplitComponents(path_);
    const bool absolute = !parts.empty() && IsRoot(parts[0]);

    std::vector<std::string> kept;
    int removable = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".")
            continue;
        if (part == ".." && removable > 0) {
            kept.pop_back();
            --removable;
            continue;
        }
        kept.push_back(part);
        // The root is never folded away, nor is a ".." kept above it.
        if (part != ".." && !(absolute && i == 0))
            ++removable;
    }

    std::string result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += '/';
        result += kept[i];
    }
    if (absolute && kept.size() == 1)
        result += '/';
    if (result.empty())
        result = ".";
    return result;
}

} // namespace fs
} // namespace pndk
