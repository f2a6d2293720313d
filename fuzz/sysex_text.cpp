// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: SysEx hex text.  The input is a text as a settings file holds
// it (RequestBytes, RequestMode, ReplyPrefix).  Checked against a plain
// reference: the conversion to bytes, the conversion back, the check that
// SendSysEx(index, text) makes and what it then hands the port service, and
// the reply prefix read from the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "harvest/ReplyPrefix.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Blanks removed, then digit pairs; any other character counts as 0.
std::vector<uint8_t> ReferenceBytes(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = DigitValue(digits[i]), low = DigitValue(digits[i + 1]);
        bytes.push_back(static_cast<uint8_t>(16 * (high < 0 ? 0 : high) + (low < 0 ? 0 : low)));
    }
    return bytes;
}

bool ReferenceIsHexText(const std::string& text) {
    for (char c : text)
        if (c != ' ' && DigitValue(c) < 0) return false;
    return true;
}

// The output port: the loopback service's, with the virtual instrument
// behind it recording every message it gets.
VirtualInstrument& Instrument() {
    static VirtualInstrument* const instrument = [] {
        auto synth = std::make_shared<VirtualInstrument>(InstrumentModel{});
        auto service = std::make_shared<LoopbackService>();
        service->AddDevicePair("Fuzz Synth", synth);
        SetPortService(service);
        MidiOutput().Open(0);
        return synth.get();  // kept alive by the service, which stays set
    }();
    return *instrument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> expected = ReferenceBytes(text);
    const bool valid = ReferenceIsHexText(text);

    // Text to bytes: any text converts, into a stream that held other bytes.
    TMemoryStream stream;
    stream.SetSize(size % 7 == 0 ? 300 : 3);
    stream.SetPosition(size % 5);
    StrToSysExStream(text, stream);
    if (stream.Bytes() != expected || stream.Position() != 0) std::abort();

    // Bytes to text and back.
    const std::string back = SysExStreamToStr(stream);
    if (back.size() != 3 * expected.size() || !IsSysExHexText(back)) std::abort();
    for (size_t i = 0; i < back.size(); ++i) {
        const char c = back[i];
        if (i % 3 == 2 ? c != ' ' : (c >= 'a' && c <= 'f')) std::abort();
    }
    TMemoryStream again;
    StrToSysExStream(back, again);
    if (again.Bytes() != expected) std::abort();

    // The sending check: only hex text that is not empty goes out, whole.
    if (IsSysExHexText(text) != valid) std::abort();
    VirtualInstrument& synth = Instrument();
    synth.ClearReceived();
    const int index = size % 3 == 0 ? 1 : 0;  // 1 is no device
    bool raised = false;
    try {
        MidiOutput().SendSysEx(index, text);
    } catch (const EMidiError& e) {
        raised = true;
        if (std::string(e.what()) != "TMidiOutput: Device index out of bounds! (1)") std::abort();
    }
    const bool sends = valid && !text.empty();
    if (raised != (sends && index == 1)) std::abort();
    // (A message of no bytes, from blanks only, is accepted and sends nothing.)
    const std::vector<std::vector<uint8_t>> received = synth.Received();
    if (sends && index == 0 && !expected.empty()) {
        if (received.size() != 1 || received.front() != expected) std::abort();
    } else if (!received.empty()) {
        std::abort();
    }

    // A reply prefix from the same text, read strictly: pairs of digits only.
    size_t digits = 0;
    for (char c : text) digits += c != ' ';
    const bool prefix = text.empty() || (valid && digits > 0 && digits % 2 == 0);
    try {
        if (ReplyPrefixBytes(text) != expected || !prefix) std::abort();
    } catch (const EReplyPrefixError&) {
        if (prefix) std::abort();
    }
    return 0;
}
