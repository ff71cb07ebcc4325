// The log lines of the content replacer and of the file steps it takes
// (kept copies, copies across file systems), all under its tag.
// Thread-safe, as the logger is.
#ifndef PNCDM_REPLACERLOG_H
#define PNCDM_REPLACERLOG_H

#include <string>

#include "PagoraUtils/Logger.h"

namespace pncdm {

inline constexpr char kReplacerTag[] = "ContentReplacer";
inline constexpr int kReplacerErrorLevel = 10;

inline void LogError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kReplacerTag, line, kReplacerErrorLevel);
}

}  // namespace pncdm

#endif  // PNCDM_REPLACERLOG_H
