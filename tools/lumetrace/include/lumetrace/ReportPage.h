#pragma once

#include <glib.h>

#include <string>

// The HTML report of the recorded events.

struct ReportOptions {
  int maxLength;      // shown in the caption
  bool disableScale;  // thumbnails at full size
};

// The marker colours, used in turn by each distinct controller marker.
extern const unsigned kMarkerPalette[6];

// Builds the page over `events` (ObservedEvent*, oldest first), numbering
// them from 1. Each record with a snapshot and no thumbnail gets one:
// reduced 2x (larger side below 1000) or 4x unless scaling is disabled,
// PNG-encoded and base64'ed; the snapshot is then freed. A failed encoding
// keeps the snapshot for the next page. The caller holds the lock that
// guards the list.
std::string buildReportPage(GQueue* events, const ReportOptions& options);
