// SPDX-License-Identifier: GPL-3.0-or-later
// Which ports and which model a command uses: as given on the command line,
// else as the window restores them at start-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/Preferences.h"

class IniFile;
struct LoadedModels;

// A port given on the command line: an index, or a whole name with letter
// case ignored (the first of equal names).  -1 when there is no such port.
int PortFromArgument(const std::vector<std::string>& names, const std::string& text);

// The port the window restores: the remembered name of [MidiDevices] key
// (case ignored, first of equals), else the first port.
int RememberedPort(IniFile& ini, TPortSide side, const std::vector<std::string>& names);

struct PortPair {
    int in = 0;
    int out = 0;
};
// Both ports over the current port service: --in/--out when given, else the
// remembered ones.  An error text ("no MIDI input port 'X'") when a port
// given does not exist.
std::optional<std::string> ChoosePorts(IniFile& ini, const std::optional<std::string>& in,
                                       const std::optional<std::string>& out, PortPair& ports);

// The table index of the model: NAME as the model list finds it when given,
// else the remembered model, else the first of the list.  -1 when NAME is
// given and not found, or when there is no model.
int ChooseModel(const LoadedModels& models, const std::optional<std::string>& name);
