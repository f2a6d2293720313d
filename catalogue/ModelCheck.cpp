// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ModelCheck.h"

#include <cstdio>
#include <optional>

#include "catalogue/DumpModel.h"
#include "catalogue/IdentityMatch.h"
#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "catalogue/Synth.h"
#include "sysex/HexBytes.h"

namespace {

// The reply window that a name is cut from.
constexpr int64_t kReplyWindow = 1000;

// Formats a byte as two upper-case hex digits, for example 0xF7 as "F7"; the buffer of 4 holds the
// two digits and the terminator.
std::string Hex2(uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// The first status byte (0x80 and above) among b[from] .. b[to - 1]; to
// when there is none.
size_t FirstStatusByte(const std::vector<uint8_t>& b, size_t from, size_t to) {
    while (from < to && b[from] < 0x80) ++from;
    // For example, with b = F0 41 10 F7, from 1 and to 4, the bytes 0x41 and 0x10 are skipped and
    // 3 is returned; an empty range returns from unchanged.
    return from;
}

// "byte 2 (F7)"
std::string ByteAt(const std::vector<uint8_t>& b, size_t i) {
    // i must be below b.size(); callers pass only an index that FirstStatusByte returned below its
    // end.
    return "byte " + std::to_string(i) + " (" + Hex2(b[i]) + ")";
}

// Checks one model section by reading each key through ini as the program reads it, and appends
// one finding per problem to out; listens_ is set by DumpKeys and read later in Run, so Run keeps
// that order.
class ModelChecker {
public:
    // parts must hold at least one part, because s_ binds to parts.front() and its name addresses
    // every read; parts and out are held by reference and must outlive the checker.
    ModelChecker(IniFile& ini, const std::vector<const IniSectionLines*>& parts,
                 std::vector<SettingsFinding>& out)
        : ini_(ini), parts_(parts), s_(*parts.front()), out_(out), defaults_(DefaultSynth()) {}

    void Run() {
        const int32_t start = Integer("NameStartPos", defaults_.NameStartPos);
        const int32_t size = Integer("NameSize", defaults_.NameSize);
        const int32_t catPos = Integer("CatPos", defaults_.CatPos);
        // StartNum, PatchNumFormat, SleepTime, FontSize and SonarBankMethod are read only to
        // report a value that is not a number; their values are not checked further.
        Integer("StartNum", defaults_.StartNum);
        const int32_t startPatch = Integer("StartPatch", defaults_.StartPatch);
        Integer("PatchNumFormat", defaults_.PatchNumFormat);
        Integer("SleepTime", defaults_.SleepTime);
        Integer("FontSize", defaults_.FontSize);
        Integer("SonarBankMethod", defaults_.SonarBankMethod);
        const int32_t blocks = Integer("NumSysexBlocks", defaults_.NumSysexBlocks);
        const int32_t nameBlock = Integer("NameSyxBlk", defaults_.NameSyxBlk);

        // A dump model's fields count from its data, not in the reply window.
        const bool dump = DumpKeys();
        // A dump model skips the window check, so its NameStartPos, NameSize and CatPos are never
        // held against 1000 bytes.
        if (!dump) NameWindow(start, size, catPos);
        RetryKeys(dump);
        if (blocks < 1)
            Add("NumSysexBlocks", "NumSysexBlocks " + std::to_string(blocks) +
                                      " is below 1: the run never leaves its first patch");
        // When NumSysexBlocks is below 1 it is already reported, so the comparison is skipped; for
        // example, NumSysexBlocks 2 with NameSyxBlk 3 gives the "lies above" finding.
        if (nameBlock < 1)
            Add("NameSyxBlk", "NameSyxBlk " + std::to_string(nameBlock) +
                                  " is below 1: no reply block carries the name");
        else if (blocks >= 1 && nameBlock > blocks)
            Add("NameSyxBlk", "NameSyxBlk " + std::to_string(nameBlock) +
                                  " lies above NumSysexBlocks " + std::to_string(blocks) +
                                  ": no reply block carries the name");

        // The bank values have string defaults and go through Strict; only a value that parses is
        // range-checked by DataByte.
        for (const auto& [bank, def] : {std::pair{"BankMSB", defaults_.BankMSB},
                                         std::pair{"BankLSB", defaults_.BankLSB}}) {
            int32_t value = 0;
            if (Strict(bank, def, "choosing this model fails", &value)) DataByte(bank, value);
        }
        int32_t names = 0;
        if (Strict("NumOfNames", defaults_.NumOfNames, "harvesting this model fails", &names))
            Programs(startPatch, names);
        int32_t channel = 0;
        // Channel is range-checked only when it parsed; for example, 0 or 17 gives a finding.
        if (Strict("Channel", defaults_.Channel, "choosing this model fails", &channel) &&
            (channel < 1 || channel > 16))
            Add("Channel", "Channel " + std::to_string(channel) + " lies outside 1..16");

        // A model that listens for a dump sends no request.
        if (!listens_) SysEx("RequestBytes", defaults_.RequestBytes, false);
        // RequestMode may be empty, since ApplyModel sends it only when it is not empty.
        SysEx("RequestMode", defaults_.RequestMode, true);
        // Identity and ReplyPrefix are checked only when written and readable as hex; HexText has
        // already reported text that is not hex.
        if (const std::optional<std::vector<uint8_t>> id = HexText("Identity")) Identity(*id);
        if (const std::optional<std::vector<uint8_t>> prefix = HexText("ReplyPrefix"))
            ReplyPrefix(*prefix);
        CategorySection();
    }

private:
    // The dump keys' values and what cannot work in them; true for a dump model.
    bool DumpKeys() {
        // Each dump key except Packing and NameCharset is read as an integer only to report text
        // that is not a number.
        for (const std::string& key : DumpKeyNames())
            if (key != "Packing" && key != "NameCharset") Integer(key, 0);
        // The section index is the number after the six letters of "Synths", so "Synths12" gives
        // 12; ReadSynth then reads the model as the loader does.
        const TSynth model = ReadSynth(ini_, std::stoi(s_.name.substr(6)));
        for (const TDumpKeyProblem& p : DumpKeyProblems(model)) Add(p.key, p.message);
        // This must happen before Run decides whether to check RequestBytes.
        listens_ = model.ListenSeconds > 0;
        return IsDumpModel(model);
    }

    // Retries and RetryWait: how often and after how long a patch is asked again.
    void RetryKeys(bool dump) {
        const int32_t retries = Integer("Retries", defaults_.Retries);
        const int32_t wait = Integer("RetryWait", defaults_.RetryWait);
        if (retries < 0)
            Add("Retries", "Retries " + std::to_string(retries) +
                               " is below 0: every patch is asked once");
        else if (retries > 0 && dump)
            Add("Retries", "Retries " + std::to_string(retries) +
                               ": a dump model asks once, and this model ignores it");
        // A RetryWait below 1 is reported whether or not the model is a dump model.
        if (wait < 1)
            Add("RetryWait", "RetryWait " + std::to_string(wait) +
                                 " is below 1 ms: it reads as 1, and a patch is asked again "
                                 "before its reply can come");
    }

    // The line a key is read from, and the section part it stands in.
    const IniKeyLine* Line(const std::string& key, const IniSectionLines** part = nullptr) const {
        // Parts are searched in reading order with letter case ignored, and the first match wins,
        // as a read does; *part is left unchanged when no line matches.
        for (const IniSectionLines* p : parts_)
            for (const IniKeyLine& k : p->keys)
                if (SameNameIgnoreCase(k.name, key)) {
                    if (part) *part = p;
                    return &k;
                }
        return nullptr;
    }

    void Add(const std::string& key, const std::string& message) {
        // part starts at s_, so a key that is not written is reported at the first part's file and
        // its header line.
        const IniSectionLines* part = &s_;
        const IniKeyLine* k = Line(key, &part);
        out_.push_back({std::string(part->file), k ? k->line : s_.line, s_.name, key, message});
    }

    // The value as the program reads it; a key that is not written reads as
    // its default, which is never a finding.
    int32_t Integer(const std::string& key, int32_t def) {
        // A key present in no part returns def without a finding; a value that does not parse is
        // reported with whatever ReadInteger gives back as its fallback.
        if (!Line(key)) return def;
        const std::string text = ini_.ReadString(s_.name, key, "");
        int32_t value = 0;
        if (TryStrToInt(text, value)) return value;
        const int32_t fallback = ini_.ReadInteger(s_.name, key, def);
        Add(key, "'" + text + "' is not a number: " + key + " reads as its default " +
                     std::to_string(fallback));
        return fallback;
    }

    // Unlike Integer, this reads with a string default and reports any text that does not parse,
    // even the default; *value is set only on success.
    bool Strict(const std::string& key, const std::string& def, const char* consequence,
                int32_t* value = nullptr) {
        const std::string text = ini_.ReadString(s_.name, key, def);
        int32_t v = 0;
        if (TryStrToInt(text, v)) {
            if (value) *value = v;
            return true;
        }
        Add(key, "'" + text + "' is not a valid integer value: " + consequence);
        return false;
    }

    void NameWindow(int32_t start, int32_t size, int32_t catPos) {
        // end is formed in 64 bits so that start + size cannot overflow; for example, start 990
        // and size 16 give end 1006, which reports the field 990..1005.
        const int64_t end = int64_t{start} + size;
        if (size <= 0) {
            Add("NameSize", "NameSize " + std::to_string(size) + " reads no name");
        } else if (start < 0 || end > kReplyWindow) {
            // The finding goes to NameStartPos when it is written or NameSize is not; otherwise it
            // goes to NameSize.
            Add(Line("NameStartPos") || !Line("NameSize") ? "NameStartPos" : "NameSize",
                "the name field " + std::to_string(start) + ".." + std::to_string(end - 1) +
                    " reaches past the reply window of 1000 bytes (0..999)");
        }
        // CatPos -1 is allowed; every other value must lie in 0..999.
        if (catPos < -1 || catPos >= kReplyWindow)
            Add("CatPos", "CatPos " + std::to_string(catPos) +
                              " lies outside the reply window of 1000 bytes (0..999; -1: none)");
    }

    void SysEx(const std::string& key, const std::string& def, bool emptyIsFine) {
        const std::string text = ini_.ReadString(s_.name, key, def);
        if (text.empty()) {
            // An empty request is a finding only for keys that must send something, which is the
            // RequestBytes call.
            if (!emptyIsFine) Add(key, "empty: no request is sent, and the run times out");
            return;
        }
        for (const std::string& problem : SysExTextProblems(text)) Add(key, problem);
    }

    // The bytes of an optional hex text key; nothing when it is empty or no hex text.
    std::optional<std::vector<uint8_t>> HexText(const std::string& key) {
        const std::string text = ini_.ReadString(s_.name, key, "");
        // An empty value means the key is unused, so it is neither parsed nor reported.
        if (text.empty()) return std::nullopt;
        std::optional<std::vector<uint8_t>> bytes = HexTextBytes(text);
        if (!bytes)
            Add(key, "'" + text + "' is not hex text (pairs of hex digits, blanks between them)");
        return bytes;
    }

    // A Bank Select value: one data byte.
    void DataByte(const std::string& key, int32_t value) {
        // For example, 128 or -1 is reported here.
        if (value < 0 || value > 127)
            Add(key, key + " " + std::to_string(value) +
                         " lies outside 0..127: Bank Select cannot carry it, and the files "
                         "for other programs refuse it");
    }

    // The programs a run asks for: Program Change carries 0..127.
    void Programs(int32_t startPatch, int32_t names) {
        // A count of 0 or below asks for no patches, so there is no range to check.
        if (names <= 0) return;
        // last is formed in 64 bits; for example, StartPatch 100 and NumOfNames 30 give 100..129,
        // which is reported.
        const int64_t last = int64_t{startPatch} + names - 1;
        if (startPatch >= 0 && last <= 127) return;
        Add(Line("StartPatch") || !Line("NumOfNames") ? "StartPatch" : "NumOfNames",
            "the patches " + std::to_string(startPatch) + ".." + std::to_string(last) +
                " (StartPatch " + std::to_string(startPatch) + ", NumOfNames " +
                std::to_string(names) +
                ") reach outside 0..127: a Program Change carries 0..127, and the files for "
                "other programs refuse the patches outside it");
    }

    // ReplyPrefix: what a reply block begins with, F0 and data bytes.
    void ReplyPrefix(const std::vector<uint8_t>& b) {
        if (b.empty()) return;
        if (b.front() != 0xF0) {
            Add("ReplyPrefix", "does not begin with F0: no reply block begins with it, and "
                               "every run times out");
            return;
        }
        // The scan starts at index 1 because F0 at index 0 is expected; for example, F0 41 F7
        // reports byte 2 (F7).
        const size_t i = FirstStatusByte(b, 1, b.size());
        if (i < b.size())
            Add("ReplyPrefix", ByteAt(b, i) +
                                   " is a status byte, which a reply block never holds there: "
                                   "no block begins with this prefix, and every run times out");
    }

    // Identity: an Identity Reply's bytes from the manufacturer ID on, all
    // data bytes, the manufacturer no universal ID.
    void Identity(const std::vector<uint8_t>& b) {
        if (b.empty()) return;
        const std::string never = ": this Identity never matches a reply";
        // The first byte must be a manufacturer ID, so F0 and the universal IDs 7E and 7F are
        // rejected, and no further byte is checked.
        if (b.front() == 0xF0 || b.front() == 0x7E || b.front() == 0x7F) {
            Add("Identity", "begins with " + Hex2(b.front()) +
                                ", no manufacturer ID: Identity holds the reply's bytes from "
                                "the manufacturer ID on (after F0 7E <device> 06 02)" +
                                never);
            return;
        }
        // The scan starts at 0 here, because every byte, the first included, must be a data byte.
        const size_t i = FirstStatusByte(b, 0, b.size());
        if (i < b.size())
            Add("Identity", ByteAt(b, i) +
                                " is a status byte, which an Identity Reply never holds there" +
                                never);
    }

    void CategorySection() {
        const std::string category = ini_.ReadString(s_.name, "Category", defaults_.Category);
        if (category.empty()) return;
        // A Total that is not written reads as 0, so a missing or empty category section is
        // reported.
        if (ini_.ReadInteger(category, "Total", 0) <= 0)
            Add("Category", "no category names in section [" + category +
                                "] (its Total is missing or below 1): every line with a "
                                "category fails");
    }

    IniFile& ini_;
    const std::vector<const IniSectionLines*>& parts_;
    // The first part, whose section name every read and every finding uses.
    const IniSectionLines& s_;
    std::vector<SettingsFinding>& out_;
    const TSynth defaults_;
    // True when ListenSeconds is above 0; set by DumpKeys.
    bool listens_ = false;
};

}  // namespace

std::vector<std::string> SysExTextProblems(const std::string& text) {
    // The first character that is neither a blank nor a hex digit ends the check with that one
    // problem alone.
    for (char c : text) {
        if (c == ' ' || HexDigitValue(c) >= 0) continue;
        // A printable character is shown quoted and any other as its byte in hex; a signed char
        // above 0x7F is negative, so it also falls to the hex form.
        const std::string shown = c > 32 && c < 127 ? "'" + std::string(1, c) + "'"
                                                    : "byte " + Hex2(static_cast<uint8_t>(c));
        return {shown + " is no hex digit or blank: this message is never sent"};
    }
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    std::vector<std::string> problems;
    // For example, "F0 41 F" has 5 digits; the last is dropped, leaving F0 41, which then lacks
    // F7.
    if (digits.size() % 2 != 0) {
        problems.push_back("odd number of hex digits: the last one is dropped");
        digits.pop_back();
    }
    // The bytes that are sent.
    const std::vector<uint8_t> b = HexTextBytes(digits).value_or(std::vector<uint8_t>{});
    if (b.empty() || b.front() != 0xF0) problems.push_back("does not begin with F0");
    if (b.empty() || b.back() != 0xF7) problems.push_back("does not end with F7");
    // end excludes the last byte, so F7 is not counted as a stray status byte; for example, F0 41
    // 90 F7 gives end 3, and byte 2 (90) is reported.
    const size_t end = b.size() > 1 ? b.size() - 1 : 0;  // F0 and F7 aside
    const size_t i = FirstStatusByte(b, 1, end);
    if (i < end) problems.push_back(ByteAt(b, i) + " is no data byte: the message ends there");
    return problems;
}

void CheckModelValues(IniFile& ini, const std::vector<const IniSectionLines*>& parts,
                      std::vector<SettingsFinding>& out) {
    // Each call builds a new checker for one model section and runs it once.
    ModelChecker(ini, parts, out).Run();
}
