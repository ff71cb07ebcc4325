#pragma once

#include <string>

namespace pndk {
namespace fs {

// A path text with its parts worked out on first use. "/" is the only
// separator; a first component such as "X:" is taken as a drive root.
// Nothing here touches the disk.
class FilePath {
public:
    FilePath();
    explicit FilePath(std::string text);
    FilePath(const FilePath& other) = default;
    FilePath& operator=(const FilePath& other);

    const std::string& Path() const { return path_; }
    void SetPath(const std::string& text);

    bool IsEmpty() const { return path_.empty(); }
    bool EndingSeparator() const;

    const std::string& FullPath() const;
    const std::string& FileName() const;
    const std::string& FileBaseName() const;
    const std::string& Extension() const;
    const std::string& DirectoryPath() const;
    const std::string& DriveLetter() const;
    bool IsAbsolute() const;
    bool IsRelative() const { return !IsAbsolute(); }

    // Joins `other` onto this path unless it is absolute; not normalised.
    FilePath Resolve(const std::string& other) const;
    FilePath Resolve(const FilePath& other) const;
    // This path with "." and ".." folded out, without touching the disk.
    std::string Resolved() const;

    // Computes every part; the accessors call it when needed.
    void Cache() const;

private:
    mutable bool cached_ = false;
    mutable std::string full_path_;
    mutable std::string file_name_;
    mutable std::string base_name_;
    mutable std::string extension_;
    mutable std::string directory_path_;
    mutable std::string drive_letter_;
    mutable bool absolute_ = false;
    std::string path_;
};

} // namespace fs
} // namespace pndk
