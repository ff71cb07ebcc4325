// MD5 (RFC 1321) behind the hashwrapper operations, with the digest as 32
// lower-case hexadecimal characters. Not thread-safe: a wrapper holds one
// running digest; separate wrappers may run at the same time.
#ifndef FETCHWELL_MD5WRAPPER_H
#define FETCHWELL_MD5WRAPPER_H

#include <string>

#include "fetchwell/MD5Engine.h"
#include "fetchwell/hashwrapper.h"

class md5wrapper : public hashwrapper {
public:
    // The digest is not started until resetHash().
    md5wrapper();
    ~md5wrapper() override;
    md5wrapper(const md5wrapper&) = delete;
    md5wrapper& operator=(const md5wrapper&) = delete;

    std::string finishHash() override;
    std::string bytesToHex(const unsigned char* digest) override;
    void updateHash(const unsigned char* data, unsigned int length) override;
    void resetHash() override;
    // "9e107d9d372bb6826bd81d3542a419d6", the digest of the test text.
    std::string referenceHash() override;

private:
    MD5Engine* md5;
    MD5Context ctx;
};

#endif  // FETCHWELL_MD5WRAPPER_H
