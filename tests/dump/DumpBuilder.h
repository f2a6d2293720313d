// SPDX-License-Identifier: GPL-3.0-or-later
// Dumps that the tests build themselves: names laid out in an instrument's
// memory, packed, framed and given a Yamaha bulk check byte; and the virtual
// DX7 that answers its bank request with such a dump.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dump/DumpLayout.h"
#include "dump/KnownDumps.h"
#include "instrument/VirtualInstrument.h"
#include "sysex/CheckByte.h"

namespace dumptest {

// A memory of `records` records of `stride` bytes (filler 0x01), name k
// written at k * stride + nameStart in the charset, blank-padded to nameSize.
inline std::vector<uint8_t> Memory(const std::vector<std::string>& names, size_t stride,
                                   size_t nameStart, size_t nameSize,
                                   TNameCharset charset = TNameCharset::Ascii) {
    std::vector<uint8_t> memory(names.size() * stride, 0x01);
    for (size_t k = 0; k < names.size(); ++k)
        for (size_t i = 0; i < nameSize; ++i) {
            const char c = i < names[k].size() ? names[k][i] : ' ';
            memory[k * stride + nameStart + i] = AsciiToCharset(charset, static_cast<uint8_t>(c));
        }
    return memory;
}

// F0 43 00 <format> <count MSB> <count LSB> packed-data check F7: a Yamaha
// bulk dump (DataStart 6), its check byte right unless told.
inline std::vector<uint8_t> YamahaBlock(uint8_t format, const std::vector<uint8_t>& packed,
                                        bool rightCheck = true) {
    std::vector<uint8_t> b(6 + packed.size());
    b[0] = 0xF0;
    b[1] = 0x43;
    b[3] = format;
    b[4] = static_cast<uint8_t>((packed.size() >> 7) & 0x7F);
    b[5] = static_cast<uint8_t>(packed.size() & 0x7F);
    std::copy(packed.begin(), packed.end(), b.begin() + 6);
    uint8_t check = CheckByteFor(packed.data(), packed.data() + packed.size());
    if (!rightCheck) check = static_cast<uint8_t>((check + 1) & 0x7F);
    b.push_back(check);
    b.push_back(0xF7);
    return b;
}

// A DX7 32-voice bank (F0 43 0n 09 20 00 ... check F7) of the names.
inline std::vector<uint8_t> Dx7Bank(const std::vector<std::string>& names, uint8_t channel = 0,
                                    bool rightCheck = true) {
    std::vector<std::string> voices = names;
    voices.resize(32, "INIT VOICE");
    std::vector<uint8_t> b = YamahaBlock(0x09, Memory(voices, 128, 118, 10), rightCheck);
    b[2] = channel;
    return b;
}

// A DX7 single voice (F0 43 0n 00 01 1B, 155 bytes, check, F7).
inline std::vector<uint8_t> Dx7Voice(const std::string& name) {
    std::vector<uint8_t> data = Memory({name}, 155, 145, 10);
    return YamahaBlock(0x00, data);
}

// A virtual DX7 that answers "F0 43 20 09 F7" with the 32-voice bank of its
// names (the demo names unless set).
inline InstrumentModel Dx7Instrument() {
    InstrumentModel m;
    m.request = {0xF0, 0x43, 0x20, 0x09, 0xF7};
    m.dump = Dx7BankLayout();
    m.dumpHeader = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    return m;
}

// The name as a name field of `size` bytes holds it: cut, or padded with blanks.
inline std::string NameField(const std::string& name, size_t size) {
    std::string f = name.substr(0, size);
    f.resize(size, ' ');
    return f;
}

}  // namespace dumptest
