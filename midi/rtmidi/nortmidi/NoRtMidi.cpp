// SPDX-License-Identifier: GPL-3.0-or-later
// Builds without RtMidi: the real service is absent.
#include "midi/rtmidi/RtMidiService.h"

std::shared_ptr<PortService> MakeRtMidiService() { return nullptr; }
void SetRtMidiInputProbe(RtMidiInputProbe) {}
std::string DetectMidiSystem() { return "none"; }
std::string StripAlsaPortNumbers(const std::string& name) { return name; }
