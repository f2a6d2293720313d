// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DemoInstrument.h"

#include <memory>

#include "catalogue/DumpModel.h"
#include "midi/Midi.h"
#include "sysex/HexBytes.h"
#include "midi/loopback/LoopbackService.h"

InstrumentModel InstrumentFor(const TSynth& model) {
    InstrumentModel im;
    TMemoryStream request;
    StrToSysExStream(model.RequestBytes, request);
    im.request = request.Bytes();
    im.nameStartPos = model.NameStartPos;
    im.nameSize = model.NameSize;
    im.catPos = model.CatPos;
    im.numSysexBlocks = model.NumSysexBlocks;
    im.nameSyxBlk = model.NameSyxBlk;
    if (IsDumpModel(model)) {
        im.dump = DumpLayoutOf(model);
        im.dumpHeader = HexTextBytes(model.ReplyPrefix).value_or(std::vector<uint8_t>{});
        // Nobody stands at the panel of a demo: the dump follows the Program
        // Change with which the model is applied, as the run listens.
        if (model.ListenSeconds > 0) im.dumpAfterProgramChange = std::chrono::milliseconds(300);
    }
    return im;
}

const char* const kDemoInstrumentPortName = "Patchscribe Demo Synth";

void UseDemoInstrument(const TSynth& model) {
    auto service = std::make_shared<LoopbackService>();
    service->AddDevicePair(kDemoInstrumentPortName,
                           std::make_shared<VirtualInstrument>(InstrumentFor(model)));
    SetPortService(service);
}
