#include "fetchwell/md5wrapper.h"

#include <cstring>

md5wrapper::md5wrapper() : md5(new MD5Engine()), ctx() {
    test = "The quick brown fox jumps over the lazy dog";
}

md5wrapper::~md5wrapper() { delete md5; }

std::string md5wrapper::finishHash() {
    unsigned char digest[16];
    std::memset(digest, 0, sizeof digest);
    md5->MD5Final(digest, &ctx);
    return bytesToHex(digest);
}

std::string md5wrapper::bytesToHex(const unsigned char* digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0x0f];
    }
    return text;
}

void md5wrapper::updateHash(const unsigned char* data, unsigned int length) { md5->MD5Update(&ctx, data, length); }

void md5wrapper::resetHash() { md5->MD5Init(&ctx); }

std::string md5wrapper::referenceHash() { return "9e107d9d372bb6826bd81d3542a419d6"; }
