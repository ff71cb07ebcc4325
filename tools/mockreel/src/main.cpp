// mockreel FOLDER: shows the clickable prototypes in FOLDER's sub-folders
// full screen.
#include "ViewerWindow.h"

#include <gtk/gtk.h>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its pattern caches unreachable at exit; in the sanitizer
// build those would turn every clean exit into a leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) return 1;
  return runViewerWindow(argv[1]);
}
