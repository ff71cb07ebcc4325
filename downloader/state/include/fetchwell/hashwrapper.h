// A text or file digest behind a fixed set of operations; a concrete class
// supplies the hash. Failures throw hlException. Not thread-safe: one
// wrapper holds one running digest and belongs to one thread at a time.
#ifndef FETCHWELL_HASHWRAPPER_H
#define FETCHWELL_HASHWRAPPER_H

#include <string>

class hashwrapper {
public:
    // Finishes the running digest; returns it as lower-case hexadecimal.
    virtual std::string finishHash() = 0;
    // The digest bytes as lower-case hexadecimal, two digits per byte.
    virtual std::string bytesToHex(const unsigned char* digest) = 0;
    // Feeds `length` bytes of `data` to the running digest.
    virtual void updateHash(const unsigned char* data, unsigned int length) = 0;
    // Starts a new digest; needed before the first updateHash.
    virtual void resetHash() = 0;
    // The expected digest of the test text.
    virtual std::string referenceHash() = 0;

    virtual ~hashwrapper();

    // Hashes the test text; throws hlException code 2 when the digest is
    // not referenceHash().
    virtual void selfTest();
    // The digest of every byte of `text`, embedded zero bytes included.
    virtual std::string getHashFromString(std::string text);
    // The digest of the file's bytes. Throws hlException code 1 when the
    // file cannot be opened; a read error part-way ends the input there.
    virtual std::string hashOfFile(std::string path);

protected:
    hashwrapper() = default;

    // Hashed by selfTest(); set by the concrete class.
    std::string test;
};

#endif  // FETCHWELL_HASHWRAPPER_H
