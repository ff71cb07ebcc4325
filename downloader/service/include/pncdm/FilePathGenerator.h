// The temporary path into which the transfer daemon writes an asset.
// Stateless and thread-safe: make one where needed, use it on any thread.
#ifndef PNCDM_FILEPATHGENERATOR_H
#define PNCDM_FILEPATHGENERATOR_H

#include <string>

namespace pncdm {

class FilePathGenerator {
public:
    static const std::string TEMP_FILE_EXT;  // "temp_content"

    // Sets `path` to directory + "/" + name + ".temp_content"; the directory
    // is used as given (a trailing slash gives a double slash). On failure
    // logs it and throws the standard exception's text as a std::string;
    // `path` is then unchanged.
    void GenerateFilePath(const std::string& directory, const std::string& name, std::string& path);
};

}  // namespace pncdm

#endif  // PNCDM_FILEPATHGENERATOR_H
