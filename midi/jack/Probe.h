// SPDX-License-Identifier: GPL-3.0-or-later
// Calls at the start and the end of our JACK process callback, for tests
// and benchmarks that measure it (see SetJackProcessProbe in JackService.h).
#pragma once

void JackProbeEnter() noexcept;
void JackProbeLeave() noexcept;
