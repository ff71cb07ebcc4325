// xshot OUT.png: writes the screen, as the screen controller sees it through
// libScreenkeep, to a grey PNG. Used by run steps to show what is on the
// virtual display.
#include "screenkeep/screenkeep.h"
#include "toolcommon/GreyPng.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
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
  const bool closed = out && fclose(out) == 0;
  free(png);
  if (!written || !closed) {
    fprintf(stderr, "xshot: cannot write %s\n", argv[1]);
    return 1;
  }
  printf("xshot: %d x %d screen written to %s (%zu bytes)\n", width, height, argv[1], length);
  return 0;
}
