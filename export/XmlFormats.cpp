// SPDX-License-Identifier: GPL-3.0-or-later
// The XML formats: MIDI Name Document (.midnam), MusE instrument (.idf) and
// Rosegarden device (.rgd, before compression).
#include "export/ExportParts.h"
#include "export/XmlText.h"

namespace exportparts {

namespace {

std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

std::string Attr(const char* name, int value) {
    return Attr(name, std::to_string(value));
}

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

std::string MidnamFile(const TExportInput& input, const std::vector<TProgram>& programs,
                       TBank bank, int channel) {
    const std::string& name = input.model.Name;
    // DAWs know a device by its Model: one of its own for every export, so
    // that a newer list never meets an older one of the same name.
    const std::string model = input.stamp.empty() ? name : name + " (" + input.stamp + ")";
    std::string x = kXmlDeclaration;
    x += "<!DOCTYPE MIDINameDocument PUBLIC \"-//MIDI Manufacturers Association//DTD "
         "MIDINameDocument 1.0//EN\" \"http://www.midi.org/dtds/MIDINameDocument10.dtd\">\n";
    x += "<MIDINameDocument>\n";
    x += "  <Author>Patchscribe</Author>\n";
    x += "  <MasterDeviceNames>\n";
    x += "    <Manufacturer>Patchscribe</Manufacturer>\n";
    x += "    <Model>" + XmlEscaped(model) + "</Model>\n";
    x += "    <CustomDeviceMode" + Attr("Name", "Default") + ">\n";
    x += "      <ChannelNameSetAssignments>\n";
    x += "        <ChannelNameSetAssign" + Attr("Channel", channel) + Attr("NameSet", name) +
         "/>\n";
    x += "      </ChannelNameSetAssignments>\n";
    x += "    </CustomDeviceMode>\n";
    x += "    <ChannelNameSet" + Attr("Name", name) + ">\n";
    x += "      <AvailableForChannels>\n";
    x += "        <AvailableChannel" + Attr("Channel", channel) + Attr("Available", "true") +
         "/>\n";
    x += "      </AvailableForChannels>\n";
    x += "      <PatchBank" + Attr("Name", name) + ">\n";
    x += "        <MIDICommands>\n";
    x += "          <ControlChange" + Attr("Channel", channel) + Attr("Control", 0) +
         Attr("Value", bank.msb) + "/>\n";
    x += "          <ControlChange" + Attr("Channel", channel) + Attr("Control", 32) +
         Attr("Value", bank.lsb) + "/>\n";
    x += "        </MIDICommands>\n";
    x += "        <PatchNameList" + Attr("Name", name) + ">\n";
    for (const TProgram& p : programs) {
        x += "          <Patch" + Attr("Number", p.number) + Attr("Name", p.name) +
             Attr("ProgramChange", p.program) + "/>\n";
    }
    x += "        </PatchNameList>\n";
    x += "      </PatchBank>\n";
    x += "    </ChannelNameSet>\n";
    x += "  </MasterDeviceNames>\n";
    x += "</MIDINameDocument>\n";
    return x;
}

std::string IdfFile(const TExportInput& input, const std::vector<TProgram>& programs, TBank bank) {
    const std::string& name = input.model.Name;
    std::string x = kXmlDeclaration;
    x += "<muse version=\"3.1\">\n";
    x += "  <MidiInstrument" + Attr("name", name) + ">\n";
    x += "    <PatchGroup" + Attr("name", name) + ">\n";
    for (const TProgram& p : programs) {
        x += "      <Patch" + Attr("name", p.name) + Attr("hbank", bank.msb) +
             Attr("lbank", bank.lsb) + Attr("prog", p.program) + "/>\n";
    }
    x += "    </PatchGroup>\n";
    x += "  </MidiInstrument>\n";
    x += "</muse>\n";
    return x;
}

std::string RgdXml(const TExportInput& input, const std::vector<TProgram>& programs, TBank bank) {
    const std::string& name = input.model.Name;
    std::string x = kXmlDeclaration;
    x += "<!DOCTYPE rosegarden-data>\n";
    x += "<rosegarden-data version=\"4-0.9.1\" format-version-major=\"1\" "
         "format-version-minor=\"6\" format-version-point=\"0\">\n";
    x += "<studio thrufilter=\"0\" recordfilter=\"0\">\n";
    x += "<device" + Attr("id", 0) + Attr("name", name) + Attr("direction", "play") +
         Attr("variation", "") + Attr("connection", "") + Attr("type", "midi") + ">\n";
    x += "  <bank" + Attr("name", name) + Attr("percussion", "false") + Attr("msb", bank.msb) +
         Attr("lsb", bank.lsb) + ">\n";
    for (const TProgram& p : programs) {
        x += "    <program" + Attr("id", p.program) + Attr("name", p.name) + "/>\n";
    }
    x += "  </bank>\n";
    x += "</device>\n";
    x += "</studio>\n";
    x += "</rosegarden-data>\n";
    return x;
}

}  // namespace exportparts
