// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual instrument's description filled from a model: what the model
// sends as its request, and where its replies carry the name and category.
#pragma once

#include "catalogue/Synth.h"
#include "instrument/VirtualInstrument.h"

// Names and categories are left empty: the instrument's built-in demo list.
InstrumentModel InstrumentFor(const TSynth& model);

// The port name of the in-process instrument that --demo plays.
extern const char* const kDemoInstrumentPortName;
// Makes the MIDI layer's ports one in-process pair (kDemoInstrumentPortName)
// with the virtual instrument of model behind it.  Before the first use of
// MidiInput()/MidiOutput().
void UseDemoInstrument(const TSynth& model);
