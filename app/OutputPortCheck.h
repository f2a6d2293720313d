// SPDX-License-Identifier: GPL-3.0-or-later
// Before a page sends to the output port in use: the port must be one of
// the output set's (an empty list, with no MIDI system or no ports, has
// none).
#pragma once

#include <cstdint>

// Throws the MIDI layer's error for an index outside the output set
// ("TMidiOutput: Device index out of bounds! (0)"), followed by what to do:
// choose a port on the "Midi I/O" page.
void RequireOutputPort(int32_t index);
