// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/RunStrategy.h"

#include "catalogue/DumpModel.h"
#include "harvest/AskDump.h"
#include "harvest/AskPerPatch.h"

std::unique_ptr<IRunStrategy> MakeRunStrategy(const TRunSetup& setup) {
    if (IsDumpModel(setup.model)) return std::make_unique<TAskDump>(setup);
    return std::make_unique<TAskPerPatch>(setup);
}
