// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's pages share.  The shell (TfPatchscribe) owns one of
// each and gives every page references to the parts it uses, no more; a
// page tells the others what happened through its Qt signals, which the
// shell connects.  All of it is used on the GUI thread only: what the run
// and the MIDI input say from their threads reaches the pages through
// queued signals (app/RunBridge.h) or an inbox the page polls
// (app/RecipeReplies.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/IniFile.h"
#include "catalogue/ModelApply.h"
#include "catalogue/Preferences.h"
#include "catalogue/Synth.h"
#include "harvest/RunEvents.h"

// The ports in use: device-set indices of the MIDI layer (midi/Midi.h).
// The "Midi I/O" page chooses them; the others send to `output`.
struct TPortsInUse {
    int32_t input = 0;
    int32_t output = 0;
};

// The settings file, from the create step to the destroy step.
struct TWindowSettings {
    std::string path;
    std::unique_ptr<IniFile> ini;  // null before the create step and after the destroy step
    // False when the per-user settings file could not be read at start-up:
    // the choices made in the window are then not written.
    bool rememberChoices = true;

    // The remembered choices to write, when they may be written.
    std::optional<TPreferences> Choices() const {
        if (!ini || !rememberChoices) return std::nullopt;
        return TPreferences(*ini);
    }
};

// The models: the table read from the settings file, the applied model, and
// the line options as the "Get Names" page's boxes stand.
struct TModelCatalogue {
    // Made by the window's create step (the start-up read's, or a new one),
    // so that the table is not made twice; never null after it.
    std::unique_ptr<TSynthTable> synths;
    int32_t synthCount = 0;
    TModelState applied;  // current, currentIndex, channelIndex, categoryNames, look
    TRunOptions options;
};
