// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/RunStrategy.h"

#include <algorithm>
#include <exception>

#include "catalogue/DumpModel.h"
#include "harvest/AskDump.h"
#include "harvest/AskPerPatch.h"
#include "harvest/SonarDoc.h"

// The size check comes first, so std::equal never reads past data. An empty prefix matches every
// block, even one of size 0.
bool BeginsWithPrefix(const std::vector<uint8_t>& prefix, const uint8_t* data, size_t size) {
    return size >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data);
}

void FinishWithTrailer(IRunContext& run, bool cancelled) {
    // Any error from the trailer is held back so that Finish still runs. The run ends Done or
    // Cancelled with the names gathered so far, and only then is the error rethrown.
    std::exception_ptr trailerError;
    if (run.Options().sonar) {
        try {
            for (const std::string& line : SonarTrailerLines(run.Setup().model)) run.AddLine(line);
        } catch (...) {
            trailerError = std::current_exception();
        }
    }
    run.Finish(cancelled ? TRunEnd::Cancelled : TRunEnd::Done);
    if (trailerError) std::rethrow_exception(trailerError);
}

std::unique_ptr<IRunStrategy> MakeRunStrategy(const TRunSetup& setup) {
    // A dump model gets TAskDump. Every other model is asked patch by patch.
    if (IsDumpModel(setup.model)) return std::make_unique<TAskDump>(setup);
    return std::make_unique<TAskPerPatch>(setup);
}
