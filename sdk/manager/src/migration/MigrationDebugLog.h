#pragma once

namespace psdk {
namespace presets {

// Appends one stamped line, "<stamp><tag>: <message>", to
// "/var/local/java/prefs/MigrationDebug.log", for tracing a migration by
// hand. The message is cut at 255 bytes. A file that cannot be opened
// loses the line; nothing is reported. Any thread, but lines written at
// the same time from several threads may mix.
void MigrationDebugLog(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace presets
} // namespace psdk
