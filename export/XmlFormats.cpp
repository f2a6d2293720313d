// SPDX-License-Identifier: GPL-3.0-or-later
// The XML formats: MIDI Name Document (.midnam), MusE instrument (.idf) and
// Rosegarden device (.rgd, before compression).
#include "export/ExportParts.h"
#include "export/XmlText.h"
#include "harvest/SonarDoc.h"

namespace exportparts {

namespace {

// Builds ` name="value"` with a leading space, so calls chain straight after an element name; the
// value goes through XmlEscaped, so callers pass raw text, e.g. Attr("Name", "A&B") gives `
// Name="A&amp;B"`.
std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

// Numbers are formatted with std::to_string, so Attr("Channel", 10) gives ` Channel="10"`.
std::string Attr(const char* name, int value) {
    return Attr(name, std::to_string(value));
}

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Callers append this after kXmlDeclaration, because the declaration must stay the very first
// thing in the document.
std::string WrittenBy() {
    return std::string("<!-- Written by Patchscribe, ") + kMakerWebAddress + " -->\n";
}

}  // namespace

// The device name is used three times, as Model, as the NameSet each channel is assigned and as
// the ChannelNameSet's Name; the last two must match for the assignments to point at the one name
// set.
std::string MidnamFile(const TDevice& device) {
    const std::string& name = device.name;
    std::string x = kXmlDeclaration;
    x += "<!DOCTYPE MIDINameDocument PUBLIC \"-//MIDI Manufacturers Association//DTD "
         "MIDINameDocument 1.0//EN\" \"http://www.midi.org/dtds/MIDINameDocument10.dtd\">\n";
    x += "<MIDINameDocument>\n";
    x += "  <Author>Patchscribe</Author>\n";
    x += "  <MasterDeviceNames>\n";
    x += "    <Manufacturer>Patchscribe</Manufacturer>\n";
    // DAWs know a device by its Model: the same for every export of the synth.
    x += "    <Model>" + XmlEscaped(name) + "</Model>\n";
    x += "    <CustomDeviceMode" + Attr("Name", "Default") + ">\n";
    x += "      <ChannelNameSetAssignments>\n";
    // Every channel from 1 to 16 gets the same name set, so the patch names apply whichever
    // channel a track uses.
    for (int channel = 1; channel <= 16; ++channel)
        x += "        <ChannelNameSetAssign" + Attr("Channel", channel) + Attr("NameSet", name) +
             "/>\n";
    x += "      </ChannelNameSetAssignments>\n";
    x += "    </CustomDeviceMode>\n";
    x += "    <ChannelNameSet" + Attr("Name", name) + ">\n";
    x += "      <AvailableForChannels>\n";
    // All 16 channels are likewise marked available for the name set.
    for (int channel = 1; channel <= 16; ++channel)
        x += "        <AvailableChannel" + Attr("Channel", channel) + Attr("Available", "true") +
             "/>\n";
    x += "      </AvailableForChannels>\n";
    // Each bank becomes a PatchBank that selects itself with controller 0 carrying bank.msb and
    // controller 32 carrying bank.lsb, both sent on bank.channel.
    for (const TBank& bank : device.banks) {
        // The read-date comment is written only for a bank that has a stamp; XmlCommentText keeps
        // the name and stamp from ending the comment early.
        if (!bank.stamp.empty())
            x += "      <!-- " + XmlCommentText(bank.name) + ": read on " + XmlCommentText(bank.stamp) +
                 " -->\n";
        x += "      <PatchBank" + Attr("Name", bank.name) + ">\n";
        x += "        <MIDICommands>\n";
        x += "          <ControlChange" + Attr("Channel", bank.channel) + Attr("Control", 0) +
             Attr("Value", bank.msb) + "/>\n";
        x += "          <ControlChange" + Attr("Channel", bank.channel) + Attr("Control", 32) +
             Attr("Value", bank.lsb) + "/>\n";
        x += "        </MIDICommands>\n";
        // The list is named from bank.list, which is kept apart from bank.name.
        x += "        <PatchNameList" + Attr("Name", bank.list) + ">\n";
        for (const TProgram& p : bank.programs) {
            // Number takes p.number while ProgramChange takes p.program; both are written as
            // given, with no range check.
            x += "          <Patch" + Attr("Number", p.number) + Attr("Name", p.name) +
                 Attr("ProgramChange", p.program) + "/>\n";
        }
        x += "        </PatchNameList>\n";
        x += "      </PatchBank>\n";
    }
    x += "    </ChannelNameSet>\n";
    x += "  </MasterDeviceNames>\n";
    x += "</MIDINameDocument>\n";
    return x;
}

// Each bank becomes a PatchGroup, and the bank select sits on every Patch as hbank (bank.msb) and
// lbank (bank.lsb) beside prog; no channel and no p.number are written.
std::string IdfFile(const TDevice& device) {
    std::string x = kXmlDeclaration;
    x += WrittenBy();
    x += "<muse version=\"3.1\">\n";
    x += "  <MidiInstrument" + Attr("name", device.name) + ">\n";
    for (const TBank& bank : device.banks) {
        x += "    <PatchGroup" + Attr("name", bank.name) + ">\n";
        for (const TProgram& p : bank.programs) {
            x += "      <Patch" + Attr("name", p.name) + Attr("hbank", bank.msb) +
                 Attr("lbank", bank.lsb) + Attr("prog", p.program) + "/>\n";
        }
        x += "    </PatchGroup>\n";
    }
    x += "  </MidiInstrument>\n";
    x += "</muse>\n";
    return x;
}

// A single play device with id 0; each bank is written as non-percussion with msb and lsb on the
// bank element, and each program is identified by p.program alone.
std::string RgdXml(const TDevice& device) {
    std::string x = kXmlDeclaration;
    x += "<!DOCTYPE rosegarden-data>\n";
    x += WrittenBy();
    x += "<rosegarden-data version=\"4-0.9.1\" format-version-major=\"1\" "
         "format-version-minor=\"6\" format-version-point=\"0\">\n";
    x += "<studio thrufilter=\"0\" recordfilter=\"0\">\n";
    // variation and connection are written empty, since Attr with "" gives ` variation=""`.
    x += "<device" + Attr("id", 0) + Attr("name", device.name) + Attr("direction", "play") +
         Attr("variation", "") + Attr("connection", "") + Attr("type", "midi") + ">\n";
    for (const TBank& bank : device.banks) {
        x += "  <bank" + Attr("name", bank.name) + Attr("percussion", "false") +
             Attr("msb", bank.msb) + Attr("lsb", bank.lsb) + ">\n";
        for (const TProgram& p : bank.programs) {
            x += "    <program" + Attr("id", p.program) + Attr("name", p.name) + "/>\n";
        }
        x += "  </bank>\n";
    }
    x += "</device>\n";
    x += "</studio>\n";
    x += "</rosegarden-data>\n";
    return x;
}

}  // namespace exportparts
