// The three steps of the MD5 message digest (RFC 1321) on a context that the
// caller owns. The engine holds no data: one engine may serve any number of
// contexts on any threads, as long as each context has one user at a time.
#ifndef FETCHWELL_MD5ENGINE_H
#define FETCHWELL_MD5ENGINE_H

#include <cstdint>

// The running state of one digest.
struct MD5Context {
    std::uint32_t state[4];
    // Message length in bits, low word first.
    std::uint32_t count[2];
    unsigned char buffer[64];
};

class MD5Engine {
public:
    // Starts a new digest: standard initial state, length zero.
    void MD5Init(MD5Context* context);
    // Appends `length` bytes of `input`, transforming every full block.
    void MD5Update(MD5Context* context, const unsigned char* input, unsigned int length);
    // Pads, appends the length and writes the 16 digest bytes; the context
    // is cleared to zero afterwards and needs MD5Init before further use.
    void MD5Final(unsigned char digest[16], MD5Context* context);

private:
    static void Transform(std::uint32_t state[4], const unsigned char block[64]);
};

#endif  // FETCHWELL_MD5ENGINE_H
