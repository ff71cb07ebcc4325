#include "Viewer.h"

#include "tamselgraphics/tamselgraphics.h"
#include "toolcommon/cJSONExtra.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kPreviousTarget[] = "@Previous";

// A member of the wrong type counts as absent, so that a hand-written
// nav.json with a mistake shows less instead of crashing the viewer.
cJSON* memberOfType(const cJSON* object, const char* name, cJSON_bool (*isType)(const cJSON*)) {
  if (!cJSON_IsObject(object)) return nullptr;
  cJSON* member = cJSON_GetObjectItemCaseSensitive(object, name);
  return isType(member) ? member : nullptr;
}

void lookUpCurrentNode(ViewerState* state) {
  state->currentNode =
      state->currentNodeName ? memberOfType(state->nodes, state->currentNodeName, cJSON_IsObject) : nullptr;
}

const char* hotSpotTarget(const cJSON* hotSpot) {
  const cJSON* target = memberOfType(hotSpot, "target", cJSON_IsString);
  return target ? target->valuestring : nullptr;
}

void forgetPrototype(ViewerState* state) {
  cJSON_Delete(state->navigation);
  state->navigation = nullptr;
  state->nodes = nullptr;
  if (state->imageCache) g_hash_table_destroy(state->imageCache);
  state->imageCache = nullptr;
  state->cachedPixels = 0;
  g_free(state->currentNodeName);
  state->currentNodeName = nullptr;
  g_free(state->previousNodeName);
  state->previousNodeName = nullptr;
  state->currentNode = nullptr;
}

size_t pixelsOf(const GreyPicture* picture) {
  return static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
}

// Whether `picture` (decoded from `path`) fits the budget; when it does not,
// it is freed and a line says so.
bool withinBudget(ViewerState* state, GreyPicture* picture, const char* path) {
  const size_t pixels = pixelsOf(picture);
  if (pixels <= state->pixelBudget && state->cachedPixels <= state->pixelBudget - pixels) {
    state->cachedPixels += pixels;
    return true;
  }
  g_printerr("mockreel: %s (%d x %d) is over the budget of %zu decoded pixels for a prototype; not shown\n", path,
             picture->width, picture->height, state->pixelBudget);
  freeGreyPicture(picture);
  return false;
}

void openGraph(ViewerState* state, const char* navPath) {
  state->slidesMode = false;
  state->imageCache = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, freeGreyPicture);
  state->navigation = cJSON_Parse_File(navPath);
  state->nodes = memberOfType(state->navigation, "nodes", cJSON_IsObject);
  const cJSON* entry = memberOfType(state->navigation, "entry", cJSON_IsString);
  viewerNavigate(state, entry ? entry->valuestring : nullptr);
}

void openSlides(ViewerState* state) {
  state->slidesMode = true;
  state->imageCache = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, freeGreyPicture);
  state->currentSlide = 1;
  GDir* dir = g_dir_open(state->folder, 0, nullptr);
  if (!dir) return;
  int number = 0;
  while (const char* name = g_dir_read_name(dir)) {
    ++number;
    gchar* path = g_strdup_printf("%s/%s", state->folder, name);
    GreyPicture* picture = decodeImageFile(path);
    if (picture && withinBudget(state, picture, path)) {
      g_hash_table_insert(state->imageCache, GINT_TO_POINTER(number), picture);
    }
    g_free(path);
  }
  g_dir_close(dir);
}

}  // namespace

void viewerInit(ViewerState* state) {
  memset(state, 0, sizeof *state);
  state->pixelBudget = kPixelBudget;
}

void viewerRelease(ViewerState* state) {
  forgetPrototype(state);
  g_free(state->folder);
  viewerInit(state);
}

void viewerOpenPrototype(ViewerState* state, const char* folder) {
  forgetPrototype(state);
  gchar* copy = g_strdup(folder);
  g_free(state->folder);
  state->folder = copy;
  gchar* navPath = g_strdup_printf("%s/nav.json", state->folder);
  if (g_file_test(navPath, G_FILE_TEST_EXISTS)) {
    openGraph(state, navPath);
  } else {
    openSlides(state);
  }
  g_free(navPath);
}

bool viewerNavigate(ViewerState* state, const char* target) {
  if (!target || !*target) return false;
  if (strcmp(target, kPreviousTarget) == 0) {
    if (!state->previousNodeName) return false;
    g_free(state->currentNodeName);
    state->currentNodeName = state->previousNodeName;
    state->previousNodeName = nullptr;
  } else {
    // The target may live in the tree, which stays; copy it before the old
    // names are shuffled.
    gchar* next = g_strdup(target);
    g_free(state->previousNodeName);
    state->previousNodeName = state->currentNodeName;
    state->currentNodeName = next;
  }
  lookUpCurrentNode(state);
  return true;
}

bool viewerHotSpotHit(const cJSON* hotSpot, int x, int y) {
  const cJSON* rect = memberOfType(hotSpot, "rect", cJSON_IsObject);
  // 64-bit sums: a rect near the int limits must not wrap into a hit.
  const int64_t left = cJSON_GetIntItem(rect, "x", 0);
  const int64_t top = cJSON_GetIntItem(rect, "y", 0);
  const int64_t width = cJSON_GetIntItem(rect, "w", 0);
  const int64_t height = cJSON_GetIntItem(rect, "h", 0);
  return left <= x && x <= left + width && top <= y && y <= top + height;
}

bool viewerTap(ViewerState* state, unsigned button, int x, int y) {
  if (button != 1 && button != 9) return false;
  if (!state->currentNode) return false;
  const cJSON* nav = memberOfType(state->currentNode, "nav", cJSON_IsArray);
  const cJSON* hotSpot = nullptr;
  cJSON_ArrayForEach(hotSpot, nav) {
    if (cJSON_IsObject(hotSpot) && viewerHotSpotHit(hotSpot, x, y)) {
      return viewerNavigate(state, hotSpotTarget(hotSpot));
    }
  }
  const cJSON* self = memberOfType(state->currentNode, "nav_self", cJSON_IsObject);
  if (self && viewerHotSpotHit(self, x, y)) return viewerNavigate(state, hotSpotTarget(self));
  return false;
}

ScrollOutcome viewerScroll(ViewerState* state, ScrollDirection direction) {
  if (direction == ScrollDirection::Left || direction == ScrollDirection::Right) return ScrollOutcome::Home;
  if (!state->slidesMode) return ScrollOutcome::Nothing;
  int slide = state->currentSlide + (direction == ScrollDirection::Up ? -1 : 1);
  if (slide < 1) slide = 1;
  const int cached = state->imageCache ? static_cast<int>(g_hash_table_size(state->imageCache)) : 0;
  if (slide > cached) slide -= 1;
  state->currentSlide = slide;
  return ScrollOutcome::Redraw;
}

const GreyPicture* viewerCurrentImage(ViewerState* state) {
  if (!state->imageCache) return nullptr;
  if (state->slidesMode) {
    return static_cast<const GreyPicture*>(g_hash_table_lookup(state->imageCache, GINT_TO_POINTER(state->currentSlide)));
  }
  if (!state->currentNodeName) return nullptr;
  if (auto* cached = static_cast<const GreyPicture*>(g_hash_table_lookup(state->imageCache, state->currentNodeName))) {
    return cached;
  }
  const cJSON* image = memberOfType(state->currentNode, "img", cJSON_IsString);
  if (!image) return nullptr;
  gchar* path = g_strdup_printf("%s/%s", state->folder, image->valuestring);
  GreyPicture* picture = decodeImageFile(path);
  if (picture && pixelsOf(picture) <= state->pixelBudget &&
      state->cachedPixels > state->pixelBudget - pixelsOf(picture)) {
    // Pictures of other nodes make room; they decode again when shown.
    g_hash_table_remove_all(state->imageCache);
    state->cachedPixels = 0;
  }
  if (picture && !withinBudget(state, picture, path)) picture = nullptr;
  g_free(path);
  if (picture) g_hash_table_insert(state->imageCache, g_strdup(state->currentNodeName), picture);
  return picture;
}

GreyPicture* decodeImageFile(const char* path) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bits = 0;
  if (tamsel_decode_png_grey(path, 0, &pixels, &width, &height, &bits) != 1 &&
      tamsel_decode_jpeg_grey(path, 0, &pixels, &width, &height, &bits) != 1) {
    return nullptr;
  }
  GreyPicture* picture = g_new(GreyPicture, 1);
  picture->width = width;
  picture->height = height;
  picture->pixels = pixels;
  return picture;
}

void freeGreyPicture(gpointer data) {
  GreyPicture* picture = static_cast<GreyPicture*>(data);
  if (!picture) return;
  free(picture->pixels);
  g_free(picture);
}

std::vector<HomeButton> listHomeButtons(const char* folder) {
  std::vector<HomeButton> buttons;
  GDir* dir = g_dir_open(folder, 0, nullptr);
  if (!dir) return buttons;
  while (buttons.size() < kMaxHomeButtons) {
    const char* name = g_dir_read_name(dir);
    if (!name) break;
    gchar* path = g_build_filename(folder, name, nullptr);
    const bool isDir = g_file_test(path, G_FILE_TEST_IS_DIR);
    g_free(path);
    if (!isDir) continue;
    const int index = static_cast<int>(buttons.size());
    buttons.push_back({name, index % 2, index / 2});
  }
  g_dir_close(dir);
  return buttons;
}
