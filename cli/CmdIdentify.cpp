// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli identify: sends the Universal Device Inquiry and tells who
// answered: manufacturer, family, member, version and device ID of each
// Identity Reply, the models whose Identity matches, and any other reply raw.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/IdentityMatch.h"
#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/DemoInstrument.h"
#include "cli/ExitStatus.h"
#include "cli/MidiSystemCheck.h"
#include "cli/PortChoice.h"
#include "cli/ReplyCollector.h"
#include "midi/Midi.h"
#include "sysex/HexBytes.h"
#include "sysex/IdentityReply.h"
#include "sysex/Manufacturers.h"

namespace {

const char* const kUsage = "identify [--ini FILE] [--in PORT] [--out PORT] [--wait MS] [--demo]";

// How long identify listens for replies when --wait is not given; --wait 0 is accepted as well.
constexpr int kDefaultWaitMs = 2000;

// Every result line goes to stdout through printf; nothing is flushed until the end of
// RunIdentify.
void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

// Four upper-case hex digits, zero-padded (0x1A2 gives "01A2"); a uint16_t never needs more than
// four, so the buffer of 8 holds the digits and the terminating zero.
std::string Code(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Prints one Identity Reply as labelled lines, then the models whose Identity key matches it; the
// family and member bytes are read from r.identity just after the manufacturer bytes, so identity
// must hold at least the manufacturer's length plus 4 bytes.
void PrintIdentity(const IdentityReply& r, const LoadedModels& models) {
    // An empty name means the manufacturer is not in the table, and the line says so.
    const std::string maker = ManufacturerName(r.manufacturer);
    Print("Identity Reply" +
          (r.deviceId ? " from device ID " + HexBytes({*r.deviceId})
                      : std::string(" without a device ID")) +
          ":");
    Print("  manufacturer  " + HexBytes(r.manufacturer) + "  " +
          (maker.empty() ? std::string("(not in the table)") : maker));
    // at is the manufacturer's byte count: with a 3-byte manufacturer, family is identity[3..4],
    // member identity[5..6], and the Identity= line shows the first 7 bytes.
    const size_t at = r.manufacturer.size();
    Print("  family        " + HexBytes({r.identity[at], r.identity[at + 1]}) + "  (" +
          Code(r.family) + ")");
    Print("  member        " + HexBytes({r.identity[at + 2], r.identity[at + 3]}) + "  (" +
          Code(r.member) + ")");
    Print("  version       " + (r.version.empty() ? std::string("-") : HexBytes(r.version)));
    Print("  Identity=" +
          HexBytes(std::vector<uint8_t>(r.identity.begin(),
                                        r.identity.begin() + static_cast<std::ptrdiff_t>(at + 4))));
    // One "model:" line per matching model, in the order ModelsMatchingIdentity returns them; none
    // gives a single "no model" line instead.
    const std::vector<int> matching = ModelsMatchingIdentity(*models.synths, models.synthCount, r);
    if (matching.empty()) Print("  no model with this Identity");
    for (int i : matching) Print("  model: " + (*models.synths)[static_cast<size_t>(i)].Name);
}

// Parses the options, picks the demo instrument or the real MIDI system, chooses the ports, sends
// the inquiry, listens for --wait ms, then prints each block received.
int RunIdentify(const std::vector<std::string>& args) {
    const ParsedOptions o = ParseOptions(args, {"--ini", "--in", "--out", "--wait"}, {"--demo"});
    RequirePositional(o, 0, "");
    const bool demo = o.Has("--demo");
    // The demo instrument is reached without real ports, so naming one with --demo is a usage
    // error.
    if (demo && (o.Has("--in") || o.Has("--out")))
        throw UsageError{"--in and --out name real ports; --demo uses none"};
    int32_t waitMs = kDefaultWaitMs;
    // waitMs keeps the default when --wait is absent; text that is not a number, or a negative
    // value, is a usage error.
    if (const auto text = o.Value("--wait"); text && (!TryStrToInt(*text, waitMs) || waitMs < 0))
        throw UsageError{"--wait takes a number of milliseconds, not '" + *text + "'"};

    IniFile ini(IniPathFrom(o));
    const LoadedModels models = LoadModels(ini);
    // With no name given, the demo answers as the model ChooseModel picks, or as DefaultSynth when
    // it finds none (index below 0).
    if (demo) {
        const int index = ChooseModel(models, std::nullopt);
        UseDemoInstrument(index >= 0 ? (*models.synths)[static_cast<size_t>(index)]
                                     : DefaultSynth());
    } else {
        RequireMidiSystem();
    }
    PortPair ports;
    // A port that cannot be chosen ends the command with the usage status.
    if (const std::optional<std::string> error =
            ChoosePorts(ini, o.Value("--in"), o.Value("--out"), ports))
        throw CommandError{kExitUsage, *error};
    // The port names are read once here, for the "Sent to" line and for the message when nothing
    // answers.
    const std::string outName = MidiOutput().Devices.Strings(ports.out);
    const std::string inName = MidiInput().Devices.Strings(ports.in);

    std::vector<ReplyCollector::Block> blocks;
    {
        // The collector is made before the request goes out; the inner scope closes it before the
        // blocks are parsed and printed.
        ReplyCollector collector(ports.in, ports.out);
        // SendSysEx takes a stream, so the inquiry bytes are copied into one.
        TMemoryStream request;
        request.Write(IdentityRequest().data(), IdentityRequest().size());
        MidiOutput().SendSysEx(ports.out, request);
        Print("Sent to " + outName + ": " + HexBytes(IdentityRequest()));
        // Blocks for the whole wait and returns every SysEx block received in that time.
        blocks = collector.WaitFor(std::chrono::milliseconds(waitMs));
        collector.Close();
    }

    // Only blocks that parse as Identity Replies count; any other block is printed raw as hex and
    // does not count.
    int identities = 0;
    for (const ReplyCollector::Block& block : blocks) {
        if (const std::optional<IdentityReply> r = ParseIdentityReply(block)) {
            PrintIdentity(*r, models);
            ++identities;
        } else {
            Print("Other reply: " + HexBytes(block));
        }
    }
    // stdout is flushed before the stderr message, so on a shared terminal the replies print
    // first.
    std::fflush(stdout);
    // The time-out status is returned even when other, non-Identity replies came back.
    if (identities == 0) {
        std::fprintf(stderr,
                     "patchscribe-cli: no Identity Reply on '%s' within %d ms.  Older "
                     "synths do not answer the inquiry; check the ports (patchscribe-cli ports) "
                     "and the synth's SysEx receive switch, or go on with probe.\n",
                     inName.c_str(), waitMs);
        return kExitTimeOut;
    }
    return kExitOk;
}

const char* const kHelp =
    "Sends the Universal Device Inquiry (F0 7E 7F 06 01 F7) and reads every Identity Reply\n"
    "that comes back within --wait ms: manufacturer, family, member, version and device ID,\n"
    "the Identity key for a model, and the models whose Identity matches.  Other replies\n"
    "are shown as hex.\n\n"
    "  --ini FILE             the settings file (for the models)\n"
    "  --in PORT, --out PORT  MIDI ports: an index or a name as 'patchscribe-cli ports' lists\n"
    "  --wait MS              how long to listen (default 2000)\n"
    "  --demo                 the built-in instrument answers\n\n"
    "Status 3 when no Identity Reply came back.\n";

const CommandRegistrar kIdentify{"identify", kUsage, &RunIdentify,
                                 "ask the instrument who it is, and which models fit it", kHelp};

}  // namespace
