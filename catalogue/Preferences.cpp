// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/Preferences.h"

#include "catalogue/IniFile.h"

namespace {
// Maps each line option to its key in [LastSelected]; the return after the switch covers a value
// outside the three enumerators.
const char* OptionKey(TLineOption option) {
    switch (option) {
        case TLineOption::Category:
            return prefs::kCheckCategory;
        case TLineOption::Number:
            return prefs::kCheckNumber;
        case TLineOption::Sonar:
            return prefs::kCheckSonar;
    }
    return prefs::kCheckSonar;
}
// Every side other than Input maps to the Output key.
const char* PortKey(TPortSide side) {
    return side == TPortSide::Input ? prefs::kInput : prefs::kOutput;
}
}  // namespace

std::string TPreferences::LastModel() const {
    return ini_.ReadString(prefs::kLastSelected, prefs::kSynthBank, "");
}

void TPreferences::SetLastModel(const std::string& name) {
    ini_.WriteString(prefs::kLastSelected, prefs::kSynthBank, name);
}

// An option that is not remembered reads as true, so each line option starts on.
bool TPreferences::Option(TLineOption option) const {
    return ini_.ReadBool(prefs::kLastSelected, OptionKey(option), true);
}

void TPreferences::SetOption(TLineOption option, bool on) {
    ini_.WriteBool(prefs::kLastSelected, OptionKey(option), on);
}

// A port that is not remembered reads as an empty name.
std::string TPreferences::Port(TPortSide side) const {
    return ini_.ReadString(prefs::kMidiDevices, PortKey(side), "");
}

void TPreferences::SetPort(TPortSide side, const std::string& name) {
    ini_.WriteString(prefs::kMidiDevices, PortKey(side), name);
}
