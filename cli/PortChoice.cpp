// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PortChoice.h"

#include "catalogue/IniFile.h"
#include "catalogue/Synth.h"
#include "cli/CliCommon.h"
#include "midi/Midi.h"

namespace {
// Accepts only one to nine ASCII digits: nine digits stay below 1,000,000,000, inside int range,
// so std::stoi cannot overflow. "007" becomes index 7, while "-1", "12a" or an empty text go to
// the name search.
bool IsIndexText(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

int PortFromArgument(const std::vector<std::string>& names, const std::string& text) {
    if (IsIndexText(text)) {
        const int index = std::stoi(text);
        // An index at or past the port count gives -1, as an unknown name does: with three ports,
        // "3" is -1.
        return index < static_cast<int>(names.size()) ? index : -1;
    }
    return FindModelNameIgnoreCase(names, text);
}

int RememberedPort(IniFile& ini, TPortSide side, const std::vector<std::string>& names) {
    const std::string remembered = TPreferences(ini).Port(side);
    // Nothing remembered gives port 0, even when the list is empty.
    if (remembered.empty()) return 0;
    const int index = FindModelNameIgnoreCase(names, remembered);
    // A remembered name that is no longer among the ports falls back to the first port and is not
    // an error.
    return index < 0 ? 0 : index;
}

std::optional<std::string> ChoosePorts(IniFile& ini, const std::optional<std::string>& in,
                                       const std::optional<std::string>& out, PortPair& ports) {
    const std::vector<std::string> inNames = MidiInput().Devices.Names();
    const std::vector<std::string> outNames = MidiOutput().Devices.Names();
    // Each side is resolved on its own. An argument wins over the remembered port, and both fields
    // are filled before either is checked.
    ports.in = in ? PortFromArgument(inNames, *in) : RememberedPort(ini, TPortSide::Input, inNames);
    ports.out =
        out ? PortFromArgument(outNames, *out) : RememberedPort(ini, TPortSide::Output, outNames);
    // Only a given argument can give a negative index, because RememberedPort returns 0 or more;
    // so when this fires, `in` holds text.
    if (ports.in < 0) return "no MIDI input port '" + *in + "'";
    if (ports.out < 0) return "no MIDI output port '" + *out + "'";
    return std::nullopt;
}

int ChooseModel(const LoadedModels& models, const std::optional<std::string>& name) {
    if (models.names.empty()) return -1;
    if (name) return FindModel(models, *name);
    // With no NAME, the model named by lastSynthBank is used if FindModel finds it. Otherwise the
    // first name of the list is used; the list is known to be non-empty here.
    const int index = FindModel(models, models.lastSynthBank);
    return index >= 0 ? index : FindModel(models, models.names.front());
}
