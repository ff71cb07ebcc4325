#define _GNU_SOURCE
#include "fbshim/fbshim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PAGORA_DEVICE_ROOT
#define PAGORA_DEVICE_ROOT ""
#endif

typedef int (*IoctlFunction)(int, unsigned long, ...);

static IoctlFunction realIoctl;
static pthread_once_t resolveOnce = PTHREAD_ONCE_INIT;

static void resolveRealIoctl(void) { realIoctl = (IoctlFunction)dlsym(RTLD_NEXT, "ioctl"); }

static const char* const frameBufferPaths[] = {PAGORA_DEVICE_ROOT "/dev/fb0", PAGORA_DEVICE_ROOT "/dev/fb/0"};

// The device path `fd` is open on, matched by inode so that a frame buffer
// replaced since the open no longer counts.
static const char* frameBufferPathOf(int fd) {
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return NULL;
  for (size_t i = 0; i < sizeof frameBufferPaths / sizeof frameBufferPaths[0]; ++i) {
    struct stat named;
    if (stat(frameBufferPaths[i], &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      return frameBufferPaths[i];
    }
  }
  return NULL;
}

static int readGeometry(const char* frameBufferPath, struct fb_var_screeninfo* info) {
  char path[4096];
  if (snprintf(path, sizeof path, "%s%s", frameBufferPath, FBSHIM_GEOMETRY_SUFFIX) >= (int)sizeof path) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[256];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  unsigned long values[4];
  char* cursor = text;
  for (int i = 0; i < 4; ++i) {
    char* end = NULL;
    errno = 0;
    values[i] = strtoul(cursor, &end, 10);
    if (end == cursor || errno != 0 || values[i] > 0xffffffffUL) return -1;
    cursor = end;
  }
  memset(info, 0, sizeof *info);
  info->xres = (__u32)values[0];
  info->yres = (__u32)values[1];
  info->xres_virtual = (__u32)values[2];
  info->yres_virtual = (__u32)values[1];
  info->bits_per_pixel = (__u32)values[3];
  info->grayscale = 1;
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == FBIOGET_VSCREENINFO) {
    const char* frameBuffer = frameBufferPathOf(fd);
    if (frameBuffer) {
      if (!argument) {
        errno = EFAULT;
        return -1;
      }
      if (readGeometry(frameBuffer, (struct fb_var_screeninfo*)argument) != 0) {
        errno = ENOTTY;
        return -1;
      }
      return 0;
    }
  }
  pthread_once(&resolveOnce, resolveRealIoctl);
  if (!realIoctl) {
    errno = ENOSYS;
    return -1;
  }
  return realIoctl(fd, request, argument);
}
