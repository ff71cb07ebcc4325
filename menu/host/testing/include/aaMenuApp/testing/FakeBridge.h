#pragma once

#include <string>
#include <utility>
#include <vector>

// Control of the fake aaMenuApp::AaMenuBridge that the data module's tests
// link in place of the real one (same header). The fake records every call
// as "name(arguments)", reports the chosen notices to the module from inside
// each call, and throws or hangs where told. Thread-safe.
namespace fakebridge {

// Notices (data key, JSON text) that every later call reports to the
// module's onDataChangedToUI, in order, before it returns or throws.
void setNotices(std::vector<std::pair<std::string, std::string>> notices);
// The call of that name throws std::runtime_error("fake bridge failure")
// after its notices; "*" makes every call throw.
void throwOn(const std::string& method);
// The call of that name writes "<name> hangs" on standard output and never
// returns.
void hangOn(const std::string& method);
// What onBookOpen returns (JSON text; "null" by default), getInitData
// ("{}" by default) and the fonts updateSideloadableFontList puts into the
// batch ("[]" by default).
void setBookOpenResult(const std::string& json);
void setInitData(const std::string& json);
void setFonts(const std::string& json);
// Whether migrateSettings succeeds (true by default).
void setMigrateResult(bool ok);
// Each call also writes its record line on standard output (for harness
// processes, in signal context: write(2) only).
void echoCalls(bool on);

// Every call so far, oldest first.
std::vector<std::string> calls();
// How many calls start with `prefix`.
int countCalls(const std::string& prefix);
// Back to the defaults, with no calls recorded.
void reset();

}  // namespace fakebridge
