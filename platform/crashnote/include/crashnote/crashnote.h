#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Installs crash handlers for SIGSEGV, SIGABRT, SIGILL, SIGFPE and SIGBUS.
// On a crash the handler writes the signal, its fault address (or, for a
// signal another process or the program itself sent, the sender's pid and
// uid) and a backtrace to standard error, then puts back the default action and raises the signal again, so
// the process still dies by it (and dumps core where that is enabled).
// Calling it again reinstalls the same handlers.
void sdump_register_signal_handlers(void);

#ifdef __cplusplus
}
#endif
