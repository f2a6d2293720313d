// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a chosen model: the working copy, the labels, the category names
// and the set-up messages to the instrument (mode SysEx, Bank Select, Program
// Change 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Synth.h"

class IniFile;

// What a front end shows of the applied model, as far as the apply got: the
// labels are set by its first step, the caption by a later one (an error in
// between leaves the caption as it was).
struct TModelLook {
    bool labelsSet = false;              // the three below are the applied model's
    bool categoryBoxVisible = false;     // the model names a category section
    int fontSize = 0;                    // the model's FontSize for its title
    std::string notes;                   // its Notes, shown when not empty
    std::optional<std::string> caption;  // the title: the model list's text
};

// What an apply leaves behind for the harvest and for the window.
struct TModelState {
    TSynth current;            // working copy of the applied model
    int32_t currentIndex = 0;  // its table index
    int32_t channelIndex = 0;  // Channel - 1
    std::vector<std::string> categoryNames;
    TModelLook look;  // of the latest apply (reset at its start)
};

// The apply (the model list's close-up): applies the model whose Name equals
// modelListText exactly (lowest index).  When no loaded model matches it
// changes nothing but state.look, which it leaves empty.  Sends through
// MidiOutput() to outDeviceIndex.  Errors leave as exceptions; steps done
// before stay done, and state.look says how far the apply got.
void ApplyModel(const std::string& modelListText, const TSynthTable& synths, int32_t synthCount,
                IniFile& ini, int32_t outDeviceIndex, TModelState& state);
