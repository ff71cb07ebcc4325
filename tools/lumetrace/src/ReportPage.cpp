#include "lumetrace/ReportPage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "lumetrace/ObservedEvent.h"
#include "toolcommon/GreyImage.h"
#include "toolcommon/GreyPng.h"

const unsigned kMarkerPalette[6] = {0xffb6c1, 0xffd700, 0x98fb98, 0x7fffd4, 0x00bfff, 0xdda0dd};

namespace {

const char kStyle[] =
    "<style>\n"
    "* {font-family: arial; font-size: 11pt;}\n"
    "table {border-collapse: collapse;}\n"
    "table, th, td {border: 1px solid black;}\n";

const char kStyleRest[] =
    "img {border: 1px solid red;}\n"
    ".caption {background-color: white; color: darkgray; font-size: 1.25em; font-weight: bold; text-align: center;}\n"
    ".clear {color: blue; font-weight: bold; padding: 0.5em; cursor: pointer;}\n"
    ".btn {background-color: black; color: lime; padding: 2px 5px 2px 5px; border-radius: 5px; font-weight: bold;}\n"
    ".damage, .button_up {}\n"
    ".data {width: 100%;}\n"
    ".data td {border: 1px solid white;}\n"
    ".id {background-color: darkgray; color: yellow; font-size: 1.25em; font-weight: bold; text-align: center; "
    "cursor: pointer;}\n"
    ".frame {position: relative;}\n"
    ".damage_rect {position: absolute; opacity: 0.33; background-color: red;}\n"
    ".epdc_rect {position: absolute; opacity: 0.33; background-color: blue;}\n"
    ".button_dn_point {position: absolute; opacity: 0.9; color: yellow; border-radius: 50%; background-color: blue; "
    "width: 20px; height: 20px; text-align: center;}\n"
    ".button_up_point {position: absolute; opacity: 0.9; color: yellow; border-radius: 50%; background-color: green; "
    "width: 20px; height: 20px; text-align: center;}\n"
    ".epdc_marker_start {color: orange; font-size: 3em; text-align: center;}\n"
    ".epdc_marker_end {color: green; font-size: 3em; text-align: center;}\n"
    "#calc {position: fixed; top: 1em; right: 1em; background-color: orange; opacity: 0.8;}\n"
    "#delta {font-weight: bold;}\n"
    "</style>\n";

const char kScript[] =
    "<script>\n"
    "function clearAll() {\n"
    "  var request = new XMLHttpRequest();\n"
    "  request.onloadend = function() { document.location.reload(true); };\n"
    "  request.open('GET', '/clear', true);\n"
    "  request.send();\n"
    "}\n"
    "function toggleRegion(t, id) {\n"
    "  var region = document.getElementById(id);\n"
    "  if (region) region.style.visibility = t.checked ? 'visible' : 'hidden';\n"
    "}\n"
    "function pickEvent(seq, time) {\n"
    "  var calc = document.getElementById('calc');\n"
    "  var first = calc.getAttribute('data-box') == '1';\n"
    "  var box = document.getElementById(first ? 'event_a' : 'event_b');\n"
    "  box.setAttribute('data-time', time);\n"
    "  box.innerHTML = '<b>' + seq + '</b> : ' + time;\n"
    "  calc.setAttribute('data-box', first ? '2' : '1');\n"
    "  var a = parseFloat(document.getElementById('event_a').getAttribute('data-time'));\n"
    "  var b = parseFloat(document.getElementById('event_b').getAttribute('data-time'));\n"
    "  document.getElementById('delta').innerHTML = isNaN(a) || isNaN(b) ? 'N/A' : ((b - a) * 1000).toFixed(2) + ' ms';\n"
    "}\n"
    "</script>\n";

void appendf(std::string* page, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string* page, const char* format, ...) {
  va_list args;
  va_start(args, format);
  gchar* text = g_strdup_vprintf(format, args);
  va_end(args);
  page->append(text);
  g_free(text);
}

// Makes the record's thumbnail from its snapshot, once.
void makeThumbnail(ObservedEvent* event, bool disableScale) {
  if (!event->frame || event->thumbnail) return;
  const GreyImage full{event->frame, event->frameWidth, event->frameHeight, event->frameWidth};
  GreyImage reduced{nullptr, 0, 0, 0};
  const int factor = chooseGreyReduction(event->frameWidth, event->frameHeight, !disableScale);
  if (factor == 2) reduced = downscaleGrey2(full);
  if (factor == 4) reduced = downscaleGrey4(full);
  // A reduction that fails leaves the full image, drawn at scale 1, so that
  // the overlays still match what is shown.
  const GreyImage& shown = reduced.pixels ? reduced : full;
  if (reduced.pixels) event->scale = factor;

  unsigned char* png = nullptr;
  size_t pngLength = 0;
  if (encodeGreyPng(shown.pixels, shown.width, shown.height, shown.stride, &png, &pngLength, 1)) {
    event->thumbnail = g_base64_encode(png, pngLength);
    free(png);
  }
  free(reduced.pixels);
  if (event->thumbnail) {
    free(event->frame);
    event->frame = nullptr;
  }
}

const char* rowStart(ObservedEventKind kind) {
  switch (kind) {
    case kEventDamage: return "<tr class='damage'>\n";
    case kEventButtonDown: return "<tr class='button_dn'>\n";
    case kEventButtonUp: return "<tr class='button_up'>\n";
    case kEventEpdcStart: return "<tr class='epdc_start'>\n";
    case kEventEpdcSend: return "<tr class='epdc_send'>\n";
    case kEventEpdcEnd: return "<tr class='epdc_end'>\n";
  }
  return "<tr>\n";
}

bool isController(ObservedEventKind kind) {
  return kind == kEventEpdcStart || kind == kEventEpdcSend || kind == kEventEpdcEnd;
}

void appendPicture(std::string* page, const ObservedEvent& event, int n) {
  page->append("<td class='frame'>\n");
  if (event.thumbnail) {
    appendf(page, "<img src='data:image/png;base64,%s' />\n", event.thumbnail);
    // Overlays sit on the thumbnail, so positions are scaled before the
    // offset that centres a point marker or clears the image border.
    const int scale = event.scale > 0 ? event.scale : 1;
    const int left = event.x / scale;
    const int top = event.y / scale;
    if (event.kind == kEventButtonDown) {
      appendf(page, "<div class='button_dn_point' style='left: %dpx; top: %dpx;'>\u2193</div>\n", left - 5, top - 5);
    } else if (event.kind == kEventButtonUp) {
      appendf(page, "<div class='button_up_point' style='left: %dpx; top: %dpx;'>\u2191</div>\n", left - 5, top - 5);
    } else if (event.kind == kEventDamage || event.kind == kEventEpdcSend) {
      appendf(page,
              "<div id='region_%d' class='%s_rect' style='left: %dpx; top: %dpx; width: %dpx; height: %dpx;'></div>\n",
              n, event.kind == kEventDamage ? "damage" : "epdc", left + 5, top + 5, event.width / scale,
              event.height / scale);
    }
  } else if (event.kind == kEventEpdcStart) {
    appendf(page, "<div class='%s'>%s %d</div>\n", "epdc_marker_start", "\u2690", event.marker);
  } else if (event.kind == kEventEpdcEnd) {
    appendf(page, "<div class='%s'>%s %d</div>\n", "epdc_marker_end", "\u2691", event.marker);
  }
  page->append("</td>\n");
}

void appendData(std::string* page, const ObservedEvent& event, int n, unsigned colour) {
  page->append("<td>\n");
  page->append("<table class='data'>\n");
  appendf(page, "<tr><td class='id' onclick='pickEvent(%d, %d.%06d);'>%d</td></tr>\n", n, event.seconds,
          event.microseconds, n);
  switch (event.kind) {
    case kEventDamage:
      page->append("<tr><td>Damage</td></tr>\n");
      break;
    case kEventButtonDown:
      appendf(page, "<tr><td>Button <span class='btn'>%d</span> \u2193</td></tr>\n", event.button);
      break;
    case kEventEpdcStart:
      page->append("<tr><td>EPDC Start</td></tr>\n");
      appendf(page, "<tr><td style='background-color: #%x'>\u2690 %d</td></tr>\n", colour, event.marker);
      break;
    case kEventEpdcSend:
      page->append("<tr><td>EPDC Send</td></tr>\n");
      appendf(page, "<tr><td style='background-color: #%x'>\u2709 %d</td></tr>\n", colour, event.marker);
      break;
    case kEventEpdcEnd:
      page->append("<tr><td>EPDC End</td></tr>\n");
      appendf(page, "<tr><td style='background-color: #%x'>\u2691 %d</td></tr>\n", colour, event.marker);
      break;
    default:
      appendf(page, "<tr><td>Button <span class='btn'>%d</span> \u2191</td></tr>\n", event.button);
      break;
  }
  appendf(page, "<tr><td>%d.%06d</td></tr>\n", event.seconds, event.microseconds);
  appendf(page, "<tr><td>Delta: %d ms</td></tr>\n", event.delta);
  if (event.kind == kEventEpdcSend) {
    // Kernel-log text, so it is escaped before it becomes markup.
    gchar* waveform = g_markup_escape_text(event.waveform, -1);
    appendf(page, "<tr><td>%s</td></tr>\n", waveform);
    g_free(waveform);
  }
  if (event.kind == kEventDamage || event.kind == kEventEpdcSend) {
    appendf(page,
            "<tr><td><input type='checkbox' checked='checked' onchange=\"toggleRegion(this, 'region_%d');\">"
            "%d, %d : %d x %d</td></tr>\n",
            n, event.x, event.y, event.width, event.height);
  } else if (event.kind == kEventButtonDown || event.kind == kEventButtonUp) {
    appendf(page, "<tr><td>%d, %d</td></tr>\n", event.x, event.y);
  }
  page->append("</table>\n");
  page->append("</td>\n");
  page->append("</tr>\n");
}

}  // namespace

std::string buildReportPage(GQueue* events, const ReportOptions& options) {
  std::string page;
  page.append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n");
  page.append(kStyle);
  appendf(&page, "th, td {padding: %dpx;}\n", 4);
  page.append(kStyleRest);
  page.append(kScript);
  page.append("</head>\n<body>\n");

  page.append("<div id='calc' data-box='1'>\n<table>\n");
  page.append("    <tr><td colspan='2'>Time Stamp Delta</td></tr>\n");
  page.append("    <tr><td>Start</td><td id='event_a' data-time=''>Click Event A</td></tr>\n");
  page.append("    <tr><td>End</td><td id='event_b' data-time=''>Click Event B</td></tr>\n");
  page.append("    <tr><td>Delta</td><td id='delta'></td></tr>\n");
  page.append("</table>\n</div>\n");

  page.append("<table style='background-color: lightgray;'>\n");
  const int count = static_cast<int>(g_queue_get_length(events));
  if (count > 0) {
    appendf(&page,
            "<tr><td class='caption' colspan='2'>Showing Last %d/%d Events <span onclick='clearAll();' "
            "class='clear'>Clear All</span></td></tr>\n",
            count, options.maxLength);
  } else {
    page.append(
        "<tr><td class='caption'>No Events recorded yet<span onclick='document.location.reload(true);' "
        "class='clear'>Refresh</span></td></tr>\n");
  }

  // Colours live for one page: markers get them in order of first sight.
  std::map<int, unsigned> markerColours;
  int n = 0;
  for (GList* item = events->head; item; item = item->next) {
    auto* event = static_cast<ObservedEvent*>(item->data);
    ++n;
    makeThumbnail(event, options.disableScale);
    page.append(rowStart(event->kind));
    unsigned colour = 0;
    if (isController(event->kind)) {
      auto found = markerColours.find(event->marker);
      if (found == markerColours.end()) {
        const size_t next = markerColours.size() % (sizeof kMarkerPalette / sizeof kMarkerPalette[0]);
        found = markerColours.emplace(event->marker, kMarkerPalette[next]).first;
      }
      colour = found->second;
    }
    appendPicture(&page, *event, n);
    appendData(&page, *event, n, colour);
  }

  page.append("</table>\n</body>\n</html>\n");
  return page;
}
