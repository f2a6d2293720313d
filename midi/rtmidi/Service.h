// SPDX-License-Identifier: GPL-3.0-or-later
// The RtMidi port service on one MIDI system (the ALSA sequencer or JACK).
#pragma once

#include <memory>

#include "midi/PortService.h"
#include "midi/rtmidi/Enumeration.h"

std::shared_ptr<PortService> MakeRtMidiService(MidiSystem system);
