#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Takes the single-instance guard on `pidfile`: creates the file when needed,
// locks it with flock and writes this process's pid into it. Returns the
// descriptor that holds the lock (0 or more), or -1 when another live
// process holds it or the file cannot be used. A symbolic link at the path
// is refused. The lock ends with the process, so a file left by a crashed
// holder does not block the next start.
int tamsel_daemon_checksingleton(const char* pidfile);

// Releases what tamsel_daemon_checksingleton returned: removes the pid file
// and drops the lock. With a negative result, or a descriptor that does not
// hold this very file, it leaves the file alone, so an instance that was
// refused cannot remove the running one's pid file.
void tamsel_daemon_cleansingleton(const char* pidfile, int checkResult);

#ifdef __cplusplus
}
#endif
