// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DemoInstrument.h"

#include <memory>

#include "midi/Midi.h"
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
    return im;
}

const char* const kDemoInstrumentPortName = "Patchscribe Demo Synth";

void UseDemoInstrument(const TSynth& model) {
    auto service = std::make_shared<LoopbackService>();
    service->AddDevicePair(kDemoInstrumentPortName,
                           std::make_shared<VirtualInstrument>(InstrumentFor(model)));
    SetPortService(service);
}
