// Helpers shared by the catalog client and the request builder: the session
// token and the file-name sanitiser. Holds nothing; thread-safe: any thread
// may call any operation, concurrently.
#ifndef PNCDM_UTILS_H
#define PNCDM_UTILS_H

#include <string>

namespace pncdm {

class Utils {
public:
    // The process's one object, created on the first call (from any
    // thread, once) and never deleted.
    static Utils* GetInstance();
    // Null until the first GetInstance.
    static Utils* instance;

    // Replaces each of < > : " / \ | ? * in `text` by '_'; nothing else
    // changes (length included).
    void SanitizeFileName(std::string& text);

    // The content of "/tmp/session_token" without its trailing CR and LF.
    // Throws std::logic_error when the file is missing or unreadable, or the
    // token is then empty or still holds a CR or LF (it travels in a request
    // header). The token never appears in a log line or an error text.
    std::string GetSessionToken();

private:
    Utils() = default;
};

}  // namespace pncdm

#endif  // PNCDM_UTILS_H
