/* Stands in for the kernel log in end-to-end tests: preloaded into the
 * observer, it answers klogctl() from the FIFO named by FAKEKLOG_FIFO, so
 * that a test writes the controller's lines itself and never takes
 * messages out of this machine's kernel log. Without the variable every
 * call fails with EPERM. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

static pthread_once_t once = PTHREAD_ONCE_INIT;
static int fifo = -1;

static void openFifo(void) {
  const char* path = getenv("FAKEKLOG_FIFO");
  /* Read-write, so that the reader never sees end-of-file between writers. */
  if (path) fifo = open(path, O_RDWR | O_CLOEXEC);
}

int klogctl(int type, char* buffer, int length) {
  pthread_once(&once, openFifo);
  if (fifo < 0) {
    errno = EPERM;
    return -1;
  }
  if (type == 9) { /* bytes unread */
    int waiting = 0;
    return ioctl(fifo, FIONREAD, &waiting) == 0 ? waiting : -1;
  }
  if (type == 2) { /* read, blocking until something is there */
    ssize_t n;
    do n = read(fifo, buffer, (size_t)length);
    while (n < 0 && errno == EINTR);
    return (int)n;
  }
  errno = EINVAL;
  return -1;
}
