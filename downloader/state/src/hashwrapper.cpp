#include "fetchwell/hashwrapper.h"

#include <cstdio>

#include "fetchwell/hlException.h"

hashwrapper::~hashwrapper() = default;

void hashwrapper::selfTest() {
    const std::string computed = getHashFromString(test);
    const std::string expected = referenceHash();
    if (computed != expected) {
        throw hlException(2, "hashlib test-error: \"" + computed + "\" is not \"" + expected +
                                 "\" as supposed to be.");
    }
}

std::string hashwrapper::getHashFromString(std::string text) {
    resetHash();
    updateHash(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()));
    return finishHash();
}

std::string hashwrapper::hashOfFile(std::string path) {
    resetHash();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw hlException(1, "Cannot read file \"" + path + "\".");
    }
    unsigned char block[1024];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        updateHash(block, static_cast<unsigned int>(n));
    }
    std::fclose(file);
    return finishHash();
}
