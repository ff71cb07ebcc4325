// mockreel FOLDER: shows the clickable prototypes in FOLDER's sub-folders
// full screen.
#include "ViewerWindow.h"

#include <dirent.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its pattern caches unreachable at exit; in the sanitizer
// build those would turn every clean exit into a leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

void printUsage(FILE* to, const char* program) {
  fprintf(to, "Usage: %s FOLDER\nShows the prototypes in FOLDER's sub-folders full screen.\n", program);
}

// Whether `folder` can be listed; says why not on standard error. A window
// with an empty home page would tell the user nothing.
bool folderReadable(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) {
    fprintf(stderr, "mockreel: cannot read the folder %s: %s\n", folder, strerror(errno));
    return false;
  }
  closedir(dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // GTK's own options (--display and the like) go first, without opening the
  // display, so that a wrong command line is answered even with none.
  gtk_parse_args(&argc, &argv);
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printUsage(stdout, argv[0]);
    return 0;
  }
  // "./-name" reaches a folder whose name starts with a dash.
  if (argc < 2) {
    fprintf(stderr, "mockreel: no folder given\n");
  } else if (argv[1][0] == '-') {
    fprintf(stderr, "mockreel: unknown option %s\n", argv[1]);
  } else if (argc > 2) {
    fprintf(stderr, "mockreel: unexpected argument %s\n", argv[2]);
  }
  if (argc != 2 || argv[1][0] == '-') {
    printUsage(stderr, argv[0]);
    return 1;
  }
  if (!folderReadable(argv[1])) return 1;
  gtk_init(&argc, &argv);
  return runViewerWindow(argv[1]);
}
