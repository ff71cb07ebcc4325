#include "BusEvents.h"

namespace fetchwelltest {

std::vector<std::string> EventParams(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    std::vector<std::string> params;
    if (fields.size() < 3 || fields[0] != "event" || fields[2] != "contentstatusevent") {
        return params;
    }
    for (std::size_t i = 3; i < fields.size(); ++i) {
        params.push_back(fields[i].compare(0, 2, "s:") == 0 ? fields[i].substr(2) : fields[i]);
    }
    return params;
}

std::string Item(const std::string& text, const std::string& key) {
    const std::string needle = key + ":";
    std::size_t at = text.compare(0, needle.size(), needle) == 0 ? 0 : text.find("," + needle);
    if (at == std::string::npos) {
        return "<none>";
    }
    at += at == 0 ? needle.size() : needle.size() + 1;
    return text.substr(at, text.find(',', at) - at);
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

}  // namespace fetchwelltest
