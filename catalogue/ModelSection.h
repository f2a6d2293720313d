// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a model to the settings file, or replacing one: its section
// [SynthsN] with the keys whose values differ from the defaults, then
// [Synths] Total.  Written one key at a time, so the rest of the file stays
// as it was, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "catalogue/Synth.h"

class IniFile;

// A model that cannot be written; what() says why, in the user's words.
class EModelSectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The section index (0 to Total - 1, below kMaxSynths) of the first model
// whose Name equals name, letter case ignored (the model list does not tell
// such names apart); -1 when there is none.
int FindModelSection(IniFile& ini, const std::string& name);

struct TSavedModel {
    int index = 0;       // the model's section: "Synths" + index
    bool added = false;  // a new section (Total grew), else one replaced
};

// The longest value a settings file gives back whole.
constexpr size_t kMaxSettingsValueLength = 2047;

// Writes model into section replaceIndex (a model found by
// FindModelSection; should another writer have moved it meanwhile, the
// section that holds that name now), or into a new section after the last
// one when replaceIndex is -1 (or the name is gone), then sets [Synths]
// Total to count it - all in one locked change of the file (IniFile::Edit),
// so that two writers adding models at once each get a section of their own.  A key is
// written when its value differs from the key's default, when the section
// already holds it (so an old value cannot survive), and always for Name.
// Throws EModelSectionError for an empty name, a value holding a line
// break or longer than kMaxSettingsValueLength (it would be read back cut),
// or a table that is full (kMaxSynths models); then nothing is written.  A write the system refuses throws as IniFile's writes do.
TSavedModel WriteModelSection(IniFile& ini, const TSynth& model, int replaceIndex = -1);
