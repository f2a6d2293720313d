// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: name files from arbitrary records and model fields.
// Names hold what a reply can give (0x20-0x7D); model texts and categories
// anything a settings value can hold (no line ends).  Whatever they hold,
// an XML file stays well-formed text - valid UTF-8, no raw markup from a
// name, one Patch element per record - a line format keeps one line per
// record, and the .rgd stream inflates again.  A file that holds banks,
// read back and given the same bank again, is the same file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/IntConv.h"
#include "export/BankFile.h"
#include "export/Export.h"
#include "export/ExportParts.h"
#include "fuzz/FuzzInput.h"

namespace {

// The input read as the parts of a bank and its model.
class Input : public fuzzfile::Input {
public:
    using fuzzfile::Input::Input;
    // Mostly numbers near the Program Change range, now and then anything.
    int32_t Int() { return Number({{300, 20}}); }
    // A settings value: any byte but CR and LF.
    std::string Value(size_t max) {
        std::string s = Text(max);
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }),
                s.end());
        return s;
    }
    // A name as cut from a reply.
    std::string Name(size_t max) {
        const size_t n = Byte() % (max + 1);
        std::string s;
        for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(0x20 + Byte() % 0x5E));
        return s;
    }
    // A number text: mostly a small number, sometimes anything.
    std::string NumberText() {
        return Flag() ? std::to_string(Int()) : Value(4);
    }
};

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The text without what comments hold (they may hold & and < as they are).
std::string WithoutComments(const std::string& x) {
    std::string out;
    size_t at = 0;
    for (size_t open = x.find("<!--"); open != std::string::npos; open = x.find("<!--", at)) {
        const size_t close = x.find("-->", open + 4);
        if (close == std::string::npos) __builtin_trap();
        if (x.substr(open + 4, close - open - 4).find("--") != std::string::npos) __builtin_trap();
        out += x.substr(at, open - at) + "<!---->";
        at = close + 3;
    }
    return out + x.substr(at);
}

void CheckXml(const std::string& whole, const char* patchTag, size_t records) {
    if (!ValidUtf8(whole)) __builtin_trap();
    const std::string x = WithoutComments(whole);
    for (size_t i = 0; i < x.size(); ++i) {
        const auto c = static_cast<uint8_t>(x[i]);
        if (c < 0x20 && c != '\n') __builtin_trap();
        // Markup only where the writer puts it: every '<' opens a tag, and
        // every '&' starts an entity.
        if (c == '<') {
            const char next = i + 1 < x.size() ? x[i + 1] : 0;
            if (!(next == '/' || next == '?' || next == '!' || (next >= 'A' && next <= 'Z') ||
                  (next >= 'a' && next <= 'z')))
                __builtin_trap();
        }
        if (c == '&' && x.find(';', i) > i + 6) __builtin_trap();
    }
    if (Count(x, patchTag) != records) __builtin_trap();
}

// The .rgd stream inflated again, as the bank file reader does; a stream
// that does not inflate is a finding.
std::string Gunzip(const std::string& bytes) {
    try {
        return exportparts::Gunzip(bytes);
    } catch (const std::exception&) {
        __builtin_trap();
    }
}

bool PlainName(const std::string& name) {
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    for (char c : name)
        if (c < 0x20 || c > 0x7e || c == '[' || c == ']') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    TExportInput x;
    x.model.Name = in.Value(24);
    x.model.BankMSB = in.NumberText();
    x.model.BankLSB = in.NumberText();
    x.model.Channel = in.NumberText();
    x.model.StartNum = in.Int();
    x.model.StartPatch = in.Int();
    x.model.PatchNumFormat = in.Byte() % 3;
    x.model.SonarBankMethod = in.Int();
    x.number = in.Flag();
    x.stamp = in.Value(20);
    const size_t n = in.Byte() % 12;
    for (size_t i = 0; i < n; ++i) {
        TPatchRecord r{in.Int(), in.Name(14), std::nullopt};
        if (in.Flag()) r.category = in.Value(8);
        x.records.push_back(r);
        x.lines.push_back(in.Value(20));
    }

    for (const TExportFormatInfo& f : ExportFormats()) {
        TExportResult r;
        try {
            r = ExportNames(f.format, x);
        } catch (const EExportError&) {
            continue;  // a run the format cannot hold
        } catch (const EConvertError&) {
            continue;  // a bank select text that is no number
        }
        if (r.standIns < 0 || static_cast<size_t>(r.standIns) > n) __builtin_trap();
        switch (f.format) {
            case TExportFormat::Midnam:
                CheckXml(r.bytes, "<Patch ", n);
                break;
            case TExportFormat::Idf:
                CheckXml(r.bytes, "<Patch ", n);
                break;
            case TExportFormat::Rgd:
                CheckXml(Gunzip(r.bytes), "<program ", n);
                break;
            case TExportFormat::Reabank:
                // A comment, the bank line, a line per record.
                if (Count(r.bytes, "\n") != n + 2) __builtin_trap();
                break;
            case TExportFormat::Text:
                if (Count(r.bytes, "\r\n") != n) __builtin_trap();
                break;
            default:
                break;
        }
        // For a model name as a settings file holds one (printable, no outer
        // blanks, no brackets, which a .ins title changes); an empty bank has
        // no Bank Select in a .idf file.
        if (HoldsBanks(f.format) && n > 0 && PlainName(x.model.Name) &&
            x.stamp.find(": read on ") == std::string::npos) {
            const TExportResult again = AddBankToFile(f.format, "f", r.bytes, x);
            const bool same = f.format == TExportFormat::Rgd
                                  ? Gunzip(again.bytes) == Gunzip(r.bytes)
                                  : again.bytes == r.bytes;
            if (!same) __builtin_trap();
        }
    }
    return 0;
}
