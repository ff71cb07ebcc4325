// Reading the service's events as vesk-cli watch prints them.
#ifndef FETCHWELL_TESTS_BUSEVENTS_H
#define FETCHWELL_TESTS_BUSEVENTS_H

#include <string>
#include <vector>

namespace fetchwelltest {

// The nine parameters of one "contentstatusevent" line of vesk-cli watch;
// none for any other line.
std::vector<std::string> EventParams(const std::string& line);

// The value of `key` in a status text "k:v,k:v,..."; "<none>" when absent.
std::string Item(const std::string& text, const std::string& key);

// vesk-cli's escaping undone: \\, \n, \t, \r.
std::string Unescape(const std::string& text);

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_BUSEVENTS_H
