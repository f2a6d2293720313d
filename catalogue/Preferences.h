// SPDX-License-Identifier: GPL-3.0-or-later
// Every choice the programs remember in the settings file, each key spelled
// here once: the three line options and the model chosen last
// ([LastSelected]), and the ports in use ([MidiDevices]).  Reads and writes
// go to the settings file at once, as IniFile does.
#pragma once

#include <string>

class IniFile;

// The settings file's sections and keys for the remembered choices.
namespace prefs {
inline constexpr const char* kLastSelected = "LastSelected";
inline constexpr const char* kMidiDevices = "MidiDevices";
inline constexpr const char* kSynthBank = "SynthBank";
inline constexpr const char* kCheckCategory = "CheckCategory";
inline constexpr const char* kCheckNumber = "CheckNumber";
inline constexpr const char* kCheckSonar = "CheckSonar";
inline constexpr const char* kInput = "Input";
inline constexpr const char* kOutput = "Output";
}  // namespace prefs

enum class TLineOption { Category, Number, Sonar };
enum class TPortSide { Input, Output };

class TPreferences {
public:
    explicit TPreferences(IniFile& ini) : ini_(ini) {}

    // The model chosen last (empty when none).
    std::string LastModel() const;
    void SetLastModel(const std::string& name);
    // A line option (true when not remembered).
    bool Option(TLineOption option) const;
    void SetOption(TLineOption option, bool on);
    // The port in use at the last exit (empty when none).
    std::string Port(TPortSide side) const;
    void SetPort(TPortSide side, const std::string& name);

    IniFile& File() const { return ini_; }

private:
    IniFile& ini_;
};
