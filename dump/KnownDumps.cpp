// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/KnownDumps.h"

#include <algorithm>
#include <array>

namespace {

constexpr size_t kBankData = 4096;
constexpr size_t kVoiceData = 155;
constexpr size_t kHeader = 6;  // F0 43 0n format count-MSB count-LSB

// One recognised form, found by the three bytes after F0 43 0n. It has a fixed data length and the
// layout its names are cut by.
struct Form {
    const char* name;
    std::array<uint8_t, 3> format;  // format, count MSB, count LSB
    size_t data;
    TDumpLayout layout;
};

const std::array<Form, 2>& Forms() {
    // Built once on the first call. The layouts come from the same functions that callers use.
    static const std::array<Form, 2> forms{{
        {"DX7 32-voice bank", {0x09, 0x20, 0x00}, kBankData, Dx7BankLayout()},
        {"DX7 single voice", {0x00, 0x01, 0x1B}, kVoiceData, Dx7VoiceLayout()},
    }};
    return forms;
}

// F0 43 0n followed by the form's format and byte count.
bool HeaderAt(const std::vector<uint8_t>& file, size_t at, const Form& form) {
    // The mask accepts any device nibble 0 to F in the third byte. The form's three bytes must
    // follow at offset 3, and the first check keeps all six header bytes inside the file.
    return at + kHeader <= file.size() && file[at] == 0xF0 && file[at + 1] == 0x43 &&
           (file[at + 2] & 0xF0) == 0x00 &&
           std::equal(form.format.begin(), form.format.end(), file.begin() + at + 3);
}

std::string Thousands(size_t n) {
    std::string digits = std::to_string(n);
    // A comma goes in every three digits from the right. Example: 1234567 becomes "1234,567", then
    // "1,234,567". Numbers of three digits or fewer are unchanged.
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

}  // namespace

TDumpLayout Dx7BankLayout() {
    TDumpLayout l;
    l.namesPerBlock = 32;
    l.nameStride = 128;
    l.dataStart = static_cast<int32_t>(kHeader);
    l.dataSize = static_cast<int32_t>(kBankData);
    // Counted from the start of each 128-byte voice record, since the stride is 128. Voice k's
    // name is unpacked bytes 128k+118 to 128k+127.
    l.nameStartPos = 118;
    l.nameSize = 10;
    return l;
}

TDumpLayout Dx7VoiceLayout() {
    TDumpLayout l;
    l.namesPerBlock = 1;
    l.dataStart = static_cast<int32_t>(kHeader);
    l.dataSize = static_cast<int32_t>(kVoiceData);
    // There is a single record here, so the name is data bytes 145 to 154 and no stride is needed.
    l.nameStartPos = 145;
    l.nameSize = 10;
    return l;
}

TKnownDumpScan FindKnownDumps(const std::vector<uint8_t>& file) {
    TKnownDumpScan scan;
    std::string broken;  // the first header whose message is not whole
    // The search steps one byte past each F0, not past a matched block. Every F0 in the file is
    // tried against both forms.
    for (auto f0 = std::find(file.begin(), file.end(), uint8_t{0xF0}); f0 != file.end();
         f0 = std::find(f0 + 1, file.end(), uint8_t{0xF0})) {
        const size_t at = static_cast<size_t>(f0 - file.begin());
        for (const Form& form : Forms()) {
            if (!HeaderAt(file, at, form)) continue;
            // Bank: 6 + 4096 + 2 = 4104 bytes. Voice: 6 + 155 + 2 = 163 bytes. Only the final F7
            // is checked here; the check byte's verdict comes back from CutBlockNames.
            const size_t length = kHeader + form.data + 2;  // check byte, F7
            if (at + length > file.size() || file[at + length - 1] != 0xF7) {
                // Only the first broken header is described. Later ones are passed over silently.
                if (broken.empty())
                    broken = std::string("a ") + form.name + " begins at byte " + Thousands(at) +
                             (at + length > file.size()
                                  ? ", but the file ends " + Thousands(file.size() - at) +
                                        " bytes into it (" + Thousands(length) + " wanted)"
                                  : ", but its byte " + Thousands(length - 1) + " is no F7");
                continue;
            }
            const std::vector<uint8_t> block(f0, f0 + static_cast<std::ptrdiff_t>(length));
            scan.dumps.push_back({form.name, at, CutBlockNames(block, form.layout)});
        }
    }
    // Whole dumps win: a broken header is reported only when nothing whole was found.
    if (!scan.dumps.empty()) return scan;
    // A headerless bank is tried only when no header matched at all and every byte is 7-bit. The
    // dataStart of 0 makes the whole 4096-byte file the data.
    if (broken.empty() && file.size() == kBankData &&
        std::all_of(file.begin(), file.end(), [](uint8_t b) { return b < 0x80; })) {
        TDumpLayout bare = Dx7BankLayout();
        bare.dataStart = 0;
        scan.dumps.push_back({"DX7 32-voice bank without header", 0, CutBlockNames(file, bare)});
        return scan;
    }
    // The reasons are tried in this order: empty file, then the first broken header, then the
    // general hint.
    if (file.empty())
        scan.reason = "the file is empty";
    else if (!broken.empty())
        scan.reason = broken;
    else
        scan.reason =
            "no known dump in it (a DX7 32-voice bank F0 43 0n 09 20 00, a single voice "
            "F0 43 0n 00 01 1B, or 4,096 bytes of a bank without header); name its model "
            "with --model";
    return scan;
}
