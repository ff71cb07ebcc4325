#include "migration/LegacyTextFile.h"

#include <fstream>
#include <ios>
#include <memory>

#include "migration/JavaDataReader.h"
#include "pndk/fs/FileHandle.h"

namespace psdk {
namespace presets {

bool ReadLegacyTextFile(const std::string& path, std::string& text)
{
    const pndk::fs::FileHandle file(path);
    if (!file.Exists() || !file.IsFile()) {
        return false;
    }
    const std::unique_ptr<std::ifstream> stream = file.CreateInputStream(std::ios::in | std::ios::binary);
    if (!stream || !*stream) {
        return false;
    }
    // The size of what was opened, not of what the path named a moment
    // before.
    stream->seekg(0, std::ios::end);
    const std::streamoff size = stream->tellg();
    if (!*stream || size < 0 || size > kMaxLegacyFileBytes) {
        return false;
    }
    stream->seekg(0, std::ios::beg);
    std::string content(static_cast<std::size_t>(size), '\0');
    stream->read(&content[0], size);
    // A file that shrank meanwhile gives what was there.
    content.resize(static_cast<std::size_t>(stream->gcount()));
    text.swap(content);
    return true;
}

} // namespace presets
} // namespace psdk
