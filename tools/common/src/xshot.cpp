// xshot OUT.png: writes the screen, as the screen controller sees it through
// libScreenkeep, to a grey PNG. Used by run steps to show what is on the
// virtual display.
#include "screenkeep/screenkeep.h"
#include "toolcommon/GreyPng.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void printUsage(FILE* to, const char* program) { fprintf(to, "usage: %s OUT.png\n", program); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printUsage(stdout, argv[0]);
    return 0;
  }
  // "./-name" writes to a file whose name starts with a dash.
  if (argc < 2) {
    fprintf(stderr, "xshot: no output file given\n");
  } else if (argv[1][0] == '-') {
    fprintf(stderr, "xshot: unknown option %s\n", argv[1]);
  } else if (argc > 2) {
    fprintf(stderr, "xshot: unexpected argument %s\n", argv[2]);
  }
  if (argc != 2 || argv[1][0] == '-') {
    printUsage(stderr, argv[0]);
    return 2;
  }
  int width = 0;
  int height = 0;
  int third = 0;
  unsigned char* grey = getScreenInfo(&width, &height, &third);
  if (!grey) {
    fprintf(stderr, "xshot: cannot read the screen of display '%s'\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return 1;
  }
  unsigned char* png = nullptr;
  size_t length = 0;
  const int encoded = encodeGreyPng(grey, width, height, width, &png, &length, 1);
  free(grey);
  if (!encoded) return 1;
  FILE* out = fopen(argv[1], "wb");
  const bool written = out && fwrite(png, 1, length, out) == length;
  int failure = written ? 0 : errno;
  const bool closed = out && fclose(out) == 0;
  if (!failure && !closed) failure = errno;
  free(png);
  if (!written || !closed) {
    fprintf(stderr, "xshot: cannot write %s: %s\n", argv[1], strerror(failure ? failure : EIO));
    return 1;
  }
  printf("xshot: %d x %d screen written to %s (%zu bytes)\n", width, height, argv[1], length);
  return 0;
}
