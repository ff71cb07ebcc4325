#pragma once

#include <cjson/cJSON.h>
#include <glib.h>

#include <string>
#include <vector>

// The prototype viewer's state and rules, apart from its widgets so that
// they run without a display. Not thread-safe: everything runs on the GTK
// main thread.

// A decoded screen: width x height grey bytes, stride = width.
struct GreyPicture {
  int width;
  int height;
  unsigned char* pixels;
};

struct ViewerState {
  // True when the open prototype has no navigation file.
  bool slidesMode;
  // Slide shown, counted from 1 (slides mode).
  int currentSlide;
  char* folder;
  // The parsed "nav.json" and its "nodes" object (graph mode); nodes is
  // null when the file is missing, malformed or "nodes" is not an object.
  cJSON* navigation;
  cJSON* nodes;
  char* currentNodeName;
  // Where "@Previous" returns to; one step only.
  char* previousNodeName;
  // The current node's object within nodes, null when the name has none.
  cJSON* currentNode;
  // Graph mode: node name -> GreyPicture*; slides mode: slide number ->
  // GreyPicture*. Owns its pictures.
  GHashTable* imageCache;
  // The pixels of the pictures in imageCache, and the most they may hold:
  // each picture is capped, a folder of them is not.
  size_t cachedPixels;
  size_t pixelBudget;
};

// The decoded pixels a prototype may hold at once: some forty full screens.
constexpr size_t kPixelBudget = 64u * 1024 * 1024;

enum class ScrollDirection { Up, Down, Left, Right };
enum class ScrollOutcome { Nothing, Home, Redraw };

// A folder button of the home page: the prototype's folder name and the
// table cell it takes.
struct HomeButton {
  std::string name;
  int column;
  int row;
};

// How many prototype buttons the home page holds at most.
constexpr size_t kMaxHomeButtons = 10;

// Zero-fills the state; nothing is open; the budget is kPixelBudget.
void viewerInit(ViewerState* state);

// Frees the navigation document, the image cache, the node names and the
// folder; the state is as after viewerInit.
void viewerRelease(ViewerState* state);

// Opens the prototype in `folder`, dropping the one open before: graph mode
// when the folder holds "nav.json" (showing its "entry"), slides mode
// otherwise (every folder entry numbered from 1 in directory order and
// decoded now; one that does not decode leaves its number empty). Nothing
// is printed for a bad navigation file or image. A picture that would take
// the cache over its budget is not kept, and a line names it (in graph mode
// the other cached pictures are dropped first, to be decoded again when
// shown).
void viewerOpenPrototype(ViewerState* state, const char* folder);

// Moves to `target` ("@Previous" steps back once). Returns true when the
// current node changed; a null or empty target, or "@Previous" without a
// previous node, changes nothing and returns false.
bool viewerNavigate(ViewerState* state, const char* target);

// A released button at screen position (x, y). Only buttons 1 and 9 count.
// Tests the current node's "nav" hot spots in order, then "nav_self", and
// navigates to the first one hit. Returns true when the screen must be
// redrawn.
bool viewerTap(ViewerState* state, unsigned button, int x, int y);

// Whether (x, y) lies in the hot spot's "rect", both edges included. A hot
// spot or rect that is not an object, or a missing coordinate, reads as 0.
bool viewerHotSpotHit(const cJSON* hotSpot, int x, int y);

// Left and right go home in either mode; up and down page through the
// slides in slides mode and do nothing in graph mode.
ScrollOutcome viewerScroll(ViewerState* state, ScrollDirection direction);

// The picture to show now, or null. In graph mode a node's picture is
// decoded on first use and cached under its name.
const GreyPicture* viewerCurrentImage(ViewerState* state);

// PNG first, then JPEG; null when neither decodes. Free with freeGreyPicture.
GreyPicture* decodeImageFile(const char* path);
void freeGreyPicture(gpointer picture);

// The first kMaxHomeButtons directories of `folder` in directory order,
// two per row. Empty when the folder cannot be read.
std::vector<HomeButton> listHomeButtons(const char* folder);
