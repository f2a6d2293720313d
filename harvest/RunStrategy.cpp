// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/RunStrategy.h"

#include "harvest/AskPerPatch.h"

std::unique_ptr<IRunStrategy> MakeRunStrategy(const TRunSetup& setup) {
    return std::make_unique<TAskPerPatch>(setup);
}
