// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/BankFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "export/ExportParts.h"

using namespace exportparts;

// A trailing newline adds no empty last line, and empty text gives no lines. Stripping the "\r"
// lets CRLF files read the same as LF files.
std::vector<std::string> exportparts::TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

// HasWrittenByComment searches the document's top-level comments for this text. idf and rgd files
// are accepted only when it is found.
const char* const kWrittenBy = "Written by Patchscribe";

// Every refusal passes through here. Because it throws, a reader never returns a half-read device.
[[noreturn]] void NotOurs(const std::string& fileName, TExportFormat format,
                          const std::string& why) {
    throw EExportError(fileName + " was not written by Patchscribe as a " +
                       ExportFormatInfo(format).extension + " file (" + why +
                       "): a bank is added only to a file that Patchscribe wrote. Choose "
                       "another file name, or the format the file was written in.");
}

// A whole decimal number 0..max, else -1.
int Number(const std::string& text, int max) {
    // The five-digit cap keeps atoi well inside int. Example: "00127" gives 127, while "-1", "1.0"
    // or "" give -1.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int n = std::atoi(text.c_str());
    return n <= max ? n : -1;
}

int NumberAttr(const pugi::xml_node& node, const char* name, int max, const std::string& fileName,
               TExportFormat format) {
    // A missing attribute reads as "", which Number rejects, so the file is refused.
    const int n = Number(node.attribute(name).value(), max);
    if (n < 0)
        NotOurs(fileName, format,
                std::string("<") + node.name() + "> has no " + name + " of 0 to " +
                    std::to_string(max));
    return n;
}

pugi::xml_document Parse(const std::string& bytes, const std::string& fileName,
                         TExportFormat format) {
    pugi::xml_document doc;
    // Errors from the load come back in parsed, not as an exception. They are turned into a
    // refusal just below.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(),
                        // Text as written: no white space folded in attributes,
                        // a blank element text kept.
                        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments |
                            pugi::parse_doctype | pugi::parse_ws_pcdata_single,
                        pugi::encoding_utf8);
    if (!parsed)
        NotOurs(fileName, format,
                std::string("no XML: ") + parsed.description() + " at byte " +
                    std::to_string(parsed.offset));
    return doc;
}

bool HasWrittenByComment(const pugi::xml_document& doc) {
    // Only comments directly under the document count; nested comments are not searched.
    for (const pugi::xml_node& n : doc.children())
        if (n.type() == pugi::node_comment && std::string(n.value()).find(kWrittenBy) != std::string::npos)
            return true;
    return false;
}

TDevice ReadMidnam(const std::string& bytes, const std::string& fileName) {
    const TExportFormat f = TExportFormat::Midnam;
    const pugi::xml_document doc = Parse(bytes, fileName, f);
    const pugi::xml_node root = doc.child("MIDINameDocument");
    // A missing root or Author gives an empty string here, which is refused the same way as a
    // wrong author.
    if (std::string(root.child_value("Author")) != "Patchscribe")
        NotOurs(fileName, f, "its Author is not Patchscribe");
    const pugi::xml_node master = root.child("MasterDeviceNames");
    const pugi::xml_node set = master.child("ChannelNameSet");
    if (!set) NotOurs(fileName, f, "it has no ChannelNameSet");
    TDevice device;
    device.name = master.child_value("Model");
    std::string stamp;
    // A stamp comment is held until the next PatchBank takes it, then cleared. A bank with no
    // comment before it gets no stamp.
    for (const pugi::xml_node& n : set.children()) {
        if (n.type() == pugi::node_comment) {
            // "<bank name>: read on <stamp>", before its bank.
            const std::string text = n.value();
            const size_t at = text.rfind(": read on ");
            // (and the blank before "-->")
            stamp = at == std::string::npos ? "" : text.substr(at + 10);
            if (!stamp.empty() && stamp.back() == ' ') stamp.pop_back();
            continue;
        }
        if (std::string(n.name()) != "PatchBank") continue;
        TBank bank;
        bank.name = n.attribute("Name").value();
        bank.stamp = stamp;
        stamp.clear();
        for (const pugi::xml_node& cc : n.child("MIDICommands").children("ControlChange")) {
            const int control = NumberAttr(cc, "Control", 127, fileName, f);
            const int value = NumberAttr(cc, "Value", 127, fileName, f);
            // Each ControlChange overwrites the channel, so the last one wins. Only controls 0 and
            // 32 set msb and lsb; other controls are read and checked but otherwise ignored.
            bank.channel = NumberAttr(cc, "Channel", 16, fileName, f);
            if (control == 0) bank.msb = value;
            if (control == 32) bank.lsb = value;
        }
        const pugi::xml_node list = n.child("PatchNameList");
        bank.list = list.attribute("Name").value();
        for (const pugi::xml_node& p : list.children("Patch")) {
            // The ProgramChange value and the Number text are kept apart, so a shown number may
            // differ from the program number.
            bank.programs.push_back({NumberAttr(p, "ProgramChange", 127, fileName, f),
                                     p.attribute("Number").value(), p.attribute("Name").value()});
        }
        device.banks.push_back(std::move(bank));
    }
    return device;
}

TDevice ReadIdf(const std::string& bytes, const std::string& fileName) {
    const TExportFormat f = TExportFormat::Idf;
    const pugi::xml_document doc = Parse(bytes, fileName, f);
    if (!HasWrittenByComment(doc)) NotOurs(fileName, f, "it does not say so");
    const pugi::xml_node instrument = doc.child("muse").child("MidiInstrument");
    if (!instrument) NotOurs(fileName, f, "it has no MidiInstrument");
    TDevice device;
    device.name = instrument.attribute("name").value();
    for (const pugi::xml_node& group : instrument.children("PatchGroup")) {
        TBank bank;
        bank.name = group.attribute("name").value();
        for (const pugi::xml_node& p : group.children("Patch")) {
            // Every patch overwrites msb and lsb, so the group's last patch decides them. A group
            // without patches keeps TBank's defaults.
            bank.msb = NumberAttr(p, "hbank", 127, fileName, f);
            bank.lsb = NumberAttr(p, "lbank", 127, fileName, f);
            const int program = NumberAttr(p, "prog", 127, fileName, f);
            bank.programs.push_back({program, std::to_string(program), p.attribute("name").value()});
        }
        device.banks.push_back(std::move(bank));
    }
    return device;
}

TDevice ReadRgd(const std::string& bytes, const std::string& fileName) {
    const TExportFormat f = TExportFormat::Rgd;
    std::string xml;
    try {
        // A decompression failure becomes the refusal's reason.
        xml = Gunzip(bytes);
    } catch (const std::exception& e) {
        NotOurs(fileName, f, e.what());
    }
    const pugi::xml_document doc = Parse(xml, fileName, f);
    if (!HasWrittenByComment(doc)) NotOurs(fileName, f, "it does not say so");
    const pugi::xml_node dev = doc.child("rosegarden-data").child("studio").child("device");
    if (!dev) NotOurs(fileName, f, "it has no device");
    TDevice device;
    device.name = dev.attribute("name").value();
    for (const pugi::xml_node& b : dev.children("bank")) {
        TBank bank;
        bank.name = b.attribute("name").value();
        bank.msb = NumberAttr(b, "msb", 127, fileName, f);
        bank.lsb = NumberAttr(b, "lsb", 127, fileName, f);
        for (const pugi::xml_node& p : b.children("program")) {
            const int program = NumberAttr(p, "id", 127, fileName, f);
            bank.programs.push_back({program, std::to_string(program), p.attribute("name").value()});
        }
        device.banks.push_back(std::move(bank));
    }
    return device;
}

// "<number><separator><name>" into program and name; false if it is not.
bool ProgramLine(const std::string& line, char separator, TProgram& p) {
    // The split is at the first separator, so the name may itself contain it. Example: "5 Grand
    // Piano" with ' ' gives program 5 and name "Grand Piano".
    const size_t at = line.find(separator);
    if (at == std::string::npos) return false;
    const int program = Number(line.substr(0, at), 127);
    if (program < 0) return false;
    p = {program, std::to_string(program), line.substr(at + 1)};
    return true;
}

TDevice ReadReabank(const std::string& bytes, const std::string& fileName) {
    const TExportFormat f = TExportFormat::Reabank;
    const std::vector<std::string> lines = TextLines(bytes);
    const std::string mark = ": read by Patchscribe, ";
    const size_t at = lines.empty() ? std::string::npos : lines[0].rfind(mark);
    if (at == std::string::npos || lines[0].rfind("// ", 0) != 0)
        NotOurs(fileName, f, "its first line does not say so");
    TDevice device;
    // The "// " test guarantees the mark, which begins with ':', lies at offset 3 or later. The
    // device name is the text between them.
    device.name = lines[0].substr(3, at - 3);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("Bank ", 0) == 0) {
            // Example: "Bank 0 1 Strings" gives msb "0" and lsb "1". The name then starts at 5 + 1
            // + 1 + 1 + 1 = 9, which gives "Strings".
            std::istringstream in(line.substr(5));
            std::string msb, lsb;
            in >> msb >> lsb;
            TBank bank;
            bank.msb = Number(msb, 127);
            bank.lsb = Number(lsb, 127);
            if (bank.msb < 0 || bank.lsb < 0) NotOurs(fileName, f, "line " + std::to_string(i + 1));
            const size_t name = 5 + msb.size() + 1 + lsb.size() + 1;
            bank.name = name <= line.size() ? line.substr(name) : "";
            device.banks.push_back(std::move(bank));
            continue;
        }
        TProgram p;
        // A program line before any Bank line, or one that is not "<0..127> <name>", refuses the
        // file.
        if (device.banks.empty() || !ProgramLine(line, ' ', p))
            NotOurs(fileName, f, "line " + std::to_string(i + 1));
        device.banks.back().programs.push_back(std::move(p));
    }
    return device;
}

TDevice ReadIns(const std::string& bytes, const std::string& fileName) {
    const TExportFormat f = TExportFormat::Ins;
    const std::vector<std::string> lines = TextLines(bytes);
    if (lines.size() < 2 || lines[0].rfind("; ", 0) != 0 ||
        lines[1].rfind("; Created by Patchscribe", 0) != 0)
        NotOurs(fileName, f, "its first lines do not say so");
    TDevice device;
    device.name = lines[0].substr(2);
    std::vector<TBank> lists;
    std::string section;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Blank lines, a lone blank and ";" comments are skipped in every section.
        if (line.empty() || line == " " || line[0] == ';') continue;
        if (line[0] == '.') {
            // A line starting with "." opens a section. Lines in sections other than the two read
            // below are ignored.
            section = line;
            continue;
        }
        const bool title = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        if (section == ".Patch Names") {
            TProgram p;
            if (title) {
                // A "[title]" starts a new list whose bank name defaults to the title. ReadIns
                // reads no other name for it.
                lists.push_back({});
                lists.back().list = line.substr(1, line.size() - 2);
                lists.back().name = lists.back().list;
            } else if (!lists.empty() && ProgramLine(line, '=', p)) {
                lists.back().programs.push_back(std::move(p));
            } else {
                // A program line before any title, or a malformed one, refuses the file.
                NotOurs(fileName, f, "line " + std::to_string(i + 1));
            }
        } else if (section == ".Instrument Definitions" && line.rfind("Patch[", 0) == 0) {
            const size_t close = line.find("]=");
            // Example: "Patch[130]=Strings" gives number 130 and list "Strings".
            const int number = close == std::string::npos ? -1 : Number(line.substr(6, close - 6), 16383);
            const std::string list = close == std::string::npos ? "" : line.substr(close + 2);
            auto it = std::find_if(lists.begin(), lists.end(),
                                   [&](const TBank& b) { return b.list == list; });
            // A Patch line naming a list not yet read is refused, so ".Patch Names" must come
            // before the definitions.
            if (number < 0 || it == lists.end()) NotOurs(fileName, f, "line " + std::to_string(i + 1));
            // The list is copied, so several Patch lines may use one list for different banks.
            TBank bank = *it;
            bank.msb = number / 128;
            // With 130: msb 130 / 128 = 1, lsb 130 % 128 = 2.
            bank.lsb = number % 128;
            device.banks.push_back(std::move(bank));
        }
    }
    return device;
}

}  // namespace

TExportResult AddBankToFile(TExportFormat format, const std::string& fileName,
                            const std::string& existing, const TExportInput& input) {
    // A format that holds no banks is written afresh from the input alone, and the existing text
    // is not read.
    if (!HoldsBanks(format)) return ExportNames(format, input);
    TDevice device;
    switch (format) {
        case TExportFormat::Midnam: device = ReadMidnam(existing, fileName); break;
        case TExportFormat::Ins: device = ReadIns(existing, fileName); break;
        case TExportFormat::Reabank: device = ReadReabank(existing, fileName); break;
        case TExportFormat::Idf: device = ReadIdf(existing, fileName); break;
        case TExportFormat::Rgd: device = ReadRgd(existing, fileName); break;
        case TExportFormat::Text:
        // Text and Sonar read nothing here, so the device stays empty.
        case TExportFormat::Sonar: break;
    }
    TExportResult result;
    // Banks that the file does not name lists for get the names they would get now.
    for (TBank& bank : device.banks) {
        if (bank.list.empty()) {
            // A throwaway device with the same name holds just this bank. The list name AddBank
            // gives it there is copied back onto the bank.
            TDevice alone{device.name, {}};
            AddBank(alone, bank);
            bank.list = alone.banks.front().list;
        }
    }
    AddBank(device, BankOfRun(input, ExportFormatInfo(format).extension, result.standIns));
    switch (format) {
        case TExportFormat::Midnam: result.bytes = MidnamFile(device); break;
        // Only the ins writer also fills in notes for the caller.
        case TExportFormat::Ins: result.bytes = InsFile(device, result.notes); break;
        case TExportFormat::Reabank: result.bytes = ReabankFile(device); break;
        case TExportFormat::Idf: result.bytes = IdfFile(device); break;
        // rgd is written as XML and then gzipped, the reverse of ReadRgd.
        case TExportFormat::Rgd: result.bytes = Gzip(RgdXml(device)); break;
        case TExportFormat::Text:
        case TExportFormat::Sonar: break;
    }
    return result;
}
