#pragma once

#include "update/UpdateHandler.h"

#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonObject.h"

namespace psdk {
namespace presets {

// The presets library's update step: on the first run of the iOS build
// (device type 4) after an unrecorded version, moves the contexts and
// presets stores from home + "/Documents/" to home + "/Library/PSDK/" and
// makes the custom preset of a presets store that has none the active one.
// Also offers the one-time import of the earlier reading application's
// presets from "sdk-migration-data.json" on the e-paper device.
//
// Holds no data. Not thread-safe: the updater runs it under its lock, and
// MigratePresetData drives the process-wide context and presets managers,
// so nothing else may use them meanwhile.
class ReadingPresetsUpdateHandler : public core::UpdateHandler {
public:
    // RelocateDatabases for device type 4 after the zero version; false for
    // anything else. Does not run MigratePresetData.
    bool HandleUpdate(int device_type, const core::VersionNumber& previous,
                      const core::VersionNumber& current) override;

    // Moves "psdk-contexts.db" and "psdk-presets.db" from the storage
    // folder of `previous` to that of `current` (made when missing). A file
    // is never replaced: when the target exists, both files stay as they
    // are and that move counts as failed. The presets store is repaired
    // after it moved, at its new place, so a failed move leaves the old file
    // exactly as it was. True only when the contexts store moved and, when
    // there was a presets store, that one moved too. False, touching
    // nothing, unless device type 4 and the zero previous version. Throws
    // std::runtime_error when the new folder cannot be made.
    bool RelocateDatabases(int device_type, const core::VersionNumber& previous, const core::VersionNumber& current);

    // Imports the presets of "sdk-migration-data.json" in the working folder
    // for the first user of its "meta_data"."direct_ids" and gives every
    // further user without a presets store a copy of the first user's.
    // Every id is checked before any store is touched: false, writing
    // nothing, for a missing file, a document without those members, an
    // empty id list or an id that cannot name a store. Afterwards the
    // context manager holds the first user again and no presets manager
    // exists. False as well when a copy failed (the other users are still
    // served). Unless device type 3 and the zero previous version: false.
    bool MigratePresetData(int device_type, const core::VersionNumber& previous);

    // The earlier application's settings (the "preset_data" member) in the
    // import layout of ReadingPresetsManager::MigratePresets: the
    // visibility entries of the built-in presets first, then one entry per
    // preset. Members of the wrong JSON type read as false, 0 or "".
    pndk::format::JsonArray ConvertPresetData(const pndk::format::JsonObject& preset_data);
};

} // namespace presets
} // namespace psdk
