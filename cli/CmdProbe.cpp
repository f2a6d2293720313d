// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli probe: one step of a run, shown byte by byte.  Sends the
// Program Change (when asked), the model's pause and the request SysEx,
// collects every block that comes back, prints each as a hex dump with its
// printable runs and check byte, and proposes where the name lies, as the
// model's keys ready to paste.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "catalogue/ModelCheck.h"
#include "catalogue/Synth.h"
#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/DemoInstrument.h"
#include "cli/ExitStatus.h"
#include "cli/MidiSystemCheck.h"
#include "cli/PortChoice.h"
#include "cli/ProbeProposal.h"
#include "cli/ReplyCollector.h"
#include "midi/Midi.h"
#include "sysex/CheckByte.h"
#include "sysex/HexBytes.h"
#include "sysex/NameFieldProposal.h"
#include "sysex/SysExDump.h"

namespace {

const char* const kUsage =
    "probe [--ini FILE] [--model NAME | --request HEX] [--program N] [--channel C] [--in PORT] "
    "[--out PORT] [--wait MS] [--demo]";

// The quiet time after the last block when --wait is not given.
constexpr int kDefaultWaitMs = 2000;
// The whole wait after the request, however long the instrument keeps
// sending (a --wait that is longer counts instead).
constexpr int kWholeWaitMs = 5000;


// The parsed options. An optional field stays empty when its option is absent, and waitMs then
// holds the default.
struct ProbeArgs {
    std::string iniPath;
    std::optional<std::string> model;
    std::optional<std::string> request;
    std::optional<int32_t> program;
    std::optional<int32_t> channel;
    std::optional<std::string> in, out;
    int32_t waitMs = kDefaultWaitMs;
    bool demo = false;
};

// Called only after Has(name), so dereferencing Value() is valid. Bounds are inclusive: for
// --channel, 1 and 16 pass while 0, 17 and text TryStrToInt cannot read are refused with the text
// quoted.
int32_t NumberOption(const ParsedOptions& o, const std::string& name, int32_t low, int32_t high) {
    const std::string text = *o.Value(name);
    int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw UsageError{name + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'"};
    return value;
}

ProbeArgs ParseProbeArgs(const std::vector<std::string>& args) {
    const ParsedOptions o = ParseOptions(
        args,
        {"--ini", "--model", "--request", "--program", "--channel", "--in", "--out", "--wait"},
        {"--demo"});
    RequirePositional(o, 0, "");
    ProbeArgs a;
    a.iniPath = IniPathFrom(o);
    a.model = o.Value("--model");
    a.request = o.Value("--request");
    // Checked before any settings are read, so the conflict is reported first.
    if (a.model && a.request) throw UsageError{"--model and --request exclude each other"};
    if (o.Has("--program")) a.program = NumberOption(o, "--program", 0, 127);
    if (o.Has("--channel")) a.channel = NumberOption(o, "--channel", 1, 16);
    // Up to 600000 ms, that is ten minutes of quiet after a block.
    if (o.Has("--wait")) a.waitMs = NumberOption(o, "--wait", 0, 600000);
    a.in = o.Value("--in");
    a.out = o.Value("--out");
    a.demo = o.Has("--demo");
    // --demo answers in process, so naming real ports with it is a usage error.
    if (a.demo && (a.in || a.out))
        throw UsageError{"--in and --out name real ports; --demo uses none"};
    return a;
}

void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

// `number` is 1-based and `count` is the total, so the dump reads "Block 1 of 3". After the hex
// lines come the printable runs and the check byte's verdict.
void PrintBlock(const std::vector<uint8_t>& block, size_t number, size_t count) {
    Print("Block " + std::to_string(number) + " of " + std::to_string(count) + ", " +
          std::to_string(block.size()) + " bytes (offsets from F0):");
    for (const std::string& line : HexDumpLines(block)) Print(line);
    const std::vector<PrintableRun> runs = NameRuns(block);
    if (runs.empty()) Print("  no printable run");
    for (const PrintableRun& run : runs) Print("  printable run " + DescribeRun(run));
    Print("  " + DescribeCheckByte(CheckReplyCheckByte(block)));
}

// The advice goes to stderr with the --wait used and the two port names actually chosen.
void PrintNoReply(const ProbeArgs& a, const std::string& inName, const std::string& outName) {
    std::fprintf(stderr,
                 "patchscribe-cli: no reply within %d ms.  Things to try:\n"
                 "  - the ports: the synth's MIDI OUT must reach input '%s' and output '%s' its "
                 "MIDI IN (patchscribe-cli ports lists them; --in/--out choose others)\n"
                 "  - the channel and device ID: many synths answer only requests for their own "
                 "device ID (a byte of the request, often 10 or 7F) or on their own channel "
                 "(--channel)\n"
                 "  - the synth's SysEx switch: turn on receiving System Exclusive in its MIDI "
                 "settings\n"
                 "  - a slow synth: a longer --wait\n",
                 a.waitMs, inName.c_str(), outName.c_str());
}

// The model to probe and the one the arguments chose (whose built-in
// instrument --demo plays).  The model gives the pause, the channel and,
// without --request, the request.  A request of its own starts a new model
// on those.
struct ProbeModel {
    // `chosen` is what --demo plays; `model` is what is sent and whose keys are printed. The two
    // differ only with --request.
    TSynth chosen, model;
};

// ChooseModel may return a negative index without --model; the defaults are then used. A negative
// index with --model is a usage error.
ProbeModel ModelToProbe(const ProbeArgs& a, const LoadedModels& models) {
    const int index = ChooseModel(models, a.model);
    if (a.model && index < 0) throw CommandError{kExitUsage, "no model named '" + *a.model + "'"};
    ProbeModel m;
    m.chosen = index >= 0 ? (*models.synths)[static_cast<size_t>(index)] : DefaultSynth();
    m.model = m.chosen;
    // --request without --model starts from the defaults, named "New model". Only the chosen
    // model's pause and channel are kept, so the printed keys carry none of its other settings.
    if (a.request && !a.model) {
        m.model = DefaultSynth();
        m.model.Name = "New model";
        m.model.SleepTime = m.chosen.SleepTime;
        m.model.Channel = m.chosen.Channel;
    }
    // Since --model and --request exclude each other, --request here always replaces the request
    // of a new model.
    if (a.request) m.model.RequestBytes = *a.request;
    return m;
}

// Refuses a request that can never be sent; names on stderr what else is odd about it.
void CheckRequest(const TSynth& model) {
    // Only an empty request, or one whose first problem says it is "never sent", is refused. Other
    // problems are printed and the request is still sent.
    const std::vector<std::string> problems = SysExTextProblems(model.RequestBytes);
    if (model.RequestBytes.empty() ||
        (!problems.empty() && problems.front().find("never sent") != std::string::npos))
        throw CommandError{kExitUsage, "the request '" + model.RequestBytes +
                                           "' is no SysEx hex text" +
                                           (problems.empty() ? "" : ": " + problems.front())};
    for (const std::string& p : problems)
        std::fprintf(stderr, "patchscribe-cli: the request %s\n", p.c_str());
}

// Sends the Program Change (with --program), the pause and the request, and
// collects the blocks that come back.
std::vector<ReplyCollector::Block> SendAndCollect(const ProbeArgs& a, const TSynth& model,
                                                  int32_t channel, const PortPair& ports,
                                                  const std::string& outName) {
    // The collector is set up before anything goes out, so a reply that comes at once is among the
    // blocks.
    ReplyCollector collector(ports.in, ports.out);
    std::string sent;
    if (a.program) {
        // The status byte is 0xC0 plus the channel less one, so channel 10 gives 0xC9; the mask
        // keeps it within C0..CF.
        MidiOutput().Send(ports.out, static_cast<uint8_t>(0xC0 + ((channel - 1) & 0x0F)),
                          static_cast<uint8_t>(*a.program), 0);
        sent = "Program Change " + std::to_string(*a.program) + " on channel " +
               std::to_string(channel) + ", a pause of " + std::to_string(model.SleepTime) +
               " ms, ";
        // The model's pause is taken only after a Program Change; without --program the request
        // goes out at once and `sent` stays empty.
        if (model.SleepTime > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(model.SleepTime));
    }
    MidiOutput().SendSysEx(ports.out, model.RequestBytes);
    // The request is parsed into bytes here only for the printed line; SendSysEx above takes the
    // hex text itself.
    TMemoryStream request;
    StrToSysExStream(model.RequestBytes, request);
    Print("Sent to " + outName + ": " + sent + HexBytes(request.Bytes()));
    // The whole wait is never shorter than one quiet wait: --wait 2000 gives 5000 ms in all, and
    // --wait 8000 gives 8000.
    const int wholeMs = std::max(kWholeWaitMs, a.waitMs);
    bool capped = false;
    // Collects until --wait passes with no new block, or until the whole wait ends. `capped` is
    // set when the whole wait ended it.
    std::vector<ReplyCollector::Block> blocks = collector.WaitQuiet(
        std::chrono::milliseconds(a.waitMs), std::chrono::milliseconds(wholeMs), capped);
    collector.Close();
    // A capped wait still returns what came, with a warning on stderr.
    if (capped)
        std::fprintf(stderr,
                     "patchscribe-cli: the instrument was still sending %d ms after the "
                     "request; shown is what came until then\n",
                     wholeMs);
    return blocks;
}

// Every block, the proposed name field and the model's keys.
int PrintReply(const std::vector<ReplyCollector::Block>& blocks, const std::string& inName,
               TSynth& model) {
    Print("Received on " + inName + ": " + std::to_string(blocks.size()) + " SysEx block" +
          (blocks.size() == 1 ? "" : "s") + ".");
    for (size_t b = 0; b < blocks.size(); ++b) {
        Print("");
        PrintBlock(blocks[b], b + 1, blocks.size());
    }
    Print("");
    // ApplyProposal writes the proposed name field into `model`, so the keys printed next carry
    // it; printing them first would show the unchanged keys.
    Print(ApplyProposal(ProposeNameField(blocks), model));
    Print("");
    Print("; The model's keys, ready to paste into its [SynthsN] section:");
    for (const std::string& line : SynthKeyValueLines(model)) Print(line);
    // A failed flush of standard output turns the status into an error.
    return std::fflush(stdout) == 0 ? kExitOk : kExitError;
}

int RunProbe(const std::vector<std::string>& rawArgs) {
    const ProbeArgs a = ParseProbeArgs(rawArgs);
    IniFile ini(a.iniPath);
    const LoadedModels models = LoadModels(ini);
    ProbeModel m = ModelToProbe(a, models);
    CheckRequest(m.model);
    // --channel wins over the model's Channel text. It is also written back into the model, so the
    // printed keys show the channel used.
    const int32_t channel = a.channel ? *a.channel : StrToInt(m.model.Channel);
    if (a.channel) m.model.Channel = std::to_string(*a.channel);

    // The in-process instrument plays the chosen model's synth.
    if (a.demo)
        UseDemoInstrument(m.chosen);
    else
        RequireMidiSystem();
    PortPair ports;
    // A port ChoosePorts cannot settle ends the run as a usage error carrying its message.
    if (const std::optional<std::string> error = ChoosePorts(ini, a.in, a.out, ports))
        throw CommandError{kExitUsage, *error};
    // The names are looked up once, for the printed lines and the no-reply advice.
    const std::string inName = MidiInput().Devices.Strings(ports.in);
    const std::string outName = MidiOutput().Devices.Strings(ports.out);

    const std::vector<ReplyCollector::Block> blocks =
        SendAndCollect(a, m.model, channel, ports, outName);
    // "No reply." is flushed before the advice goes to stderr, so the two appear in order on a
    // shared terminal. The status is kExitTimeOut, given as 3 in the help.
    if (blocks.empty()) {
        Print("No reply.");
        std::fflush(stdout);
        PrintNoReply(a, inName, outName);
        return kExitTimeOut;
    }
    return PrintReply(blocks, inName, m.model);
}

const char* const kHelp =
    "Sends what one step of a run sends - the Program Change (with --program), the model's\n"
    "pause, the request SysEx - and shows every SysEx block that comes back within --wait ms\n"
    "of the last one: a hex dump with offsets from F0 (as NameStartPos counts) and the\n"
    "printable runs, the check byte's verdict, and the model's keys with NameStartPos,\n"
    "NameSize, NumSysexBlocks and NameSyxBlk proposed from the reply, ready to paste.\n\n"
    "  --ini FILE             the settings file\n"
    "  --model NAME           the model whose request is sent (default: the remembered one)\n"
    "  --request HEX          send this SysEx hex text instead (a new model)\n"
    "  --program N            send Program Change N (0..127) first\n"
    "  --channel C            the MIDI channel 1..16 (default: the model's)\n"
    "  --in PORT, --out PORT  MIDI ports: an index or a name as 'patchscribe-cli ports' lists\n"
    "  --wait MS              how long after the last block to wait (default 2000); the\n"
    "                         whole wait ends 5 s after the request (or --wait, if longer)\n"
    "  --demo                 the built-in instrument of the model answers\n\n"
    "Status 3 when nothing came back.\n";

// Registers "probe" at start-up, so main can answer its usage and --help.
const CommandRegistrar kProbe{"probe", kUsage, &RunProbe,
                              "send a model's request once and show the reply byte by byte", kHelp};

}  // namespace
