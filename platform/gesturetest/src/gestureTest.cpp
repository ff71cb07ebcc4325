// gestureTest ARGS...: appends its arguments, separated by spaces, as one
// line to "/tmp/gestureTest.log" of the device root, so that a test or a
// person can see which gesture was asked for. Exit status 1 when the line
// could not be written.
#include "devicepath/DevicePath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  line += '\n';
  const std::string log = devicepath::path("/tmp/gestureTest.log");
  // One write of the whole line on an O_APPEND descriptor keeps the lines of
  // calls running at the same time apart.
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "gestureTest: cannot open %s: %s\n", log.c_str(), std::strerror(errno));
    return 1;
  }
  const ssize_t written = write(fd, line.data(), line.size());
  const bool ok = written == static_cast<ssize_t>(line.size());
  if (!ok) std::fprintf(stderr, "gestureTest: cannot write %s\n", log.c_str());
  close(fd);
  return ok ? 0 : 1;
}
