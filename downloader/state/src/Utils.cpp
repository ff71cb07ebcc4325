#include "pncdm/Utils.h"

#include <glib.h>

#include <mutex>
#include <stdexcept>

#include "devicepath/DevicePath.h"

namespace pncdm {

Utils* Utils::instance = nullptr;

Utils* Utils::GetInstance() {
    // Worker and dispatch threads may make the first call at once.
    static std::once_flag created;
    std::call_once(created, [] { instance = new Utils(); });
    return instance;
}

void Utils::SanitizeFileName(std::string& text) {
    for (char& c : text) {
        switch (c) {
            case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
                c = '_';
                break;
            default:
                break;
        }
    }
}

std::string Utils::GetSessionToken() {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(devicepath::path("/tmp/session_token").c_str(), &contents, &length, nullptr)) {
        throw std::logic_error("session token not available: the token file cannot be read");
    }
    std::string token(contents, length);
    g_free(contents);
    // Editors and shells end the file with a newline; it is no part of the
    // token, and a CR or LF left inside would split the request header.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) {
        token.pop_back();
    }
    if (token.empty()) {
        throw std::logic_error("session token not available: the token file is empty");
    }
    if (token.find_first_of("\r\n") != std::string::npos) {
        throw std::logic_error("session token not available: the token spans several lines");
    }
    return token;
}

}  // namespace pncdm
