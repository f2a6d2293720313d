// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli harvest: the window's request button without the window.
// The same run from the same core: the model is applied (mode SysEx, Bank
// Select, Program Change 0), then the bank is walked with the model's pauses,
// block counts, time-out and finishing step.  The list goes to stdout (or a
// file) exactly as the window puts it on the clipboard; progress, notices and
// errors go to stderr.  The settings file is only read.
#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "catalogue/ModelApply.h"
#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/DemoInstrument.h"
#include "cli/EventLoop.h"
#include "cli/ExitStatus.h"
#include "cli/HarvestBanks.h"
#include "cli/HarvestOutput.h"
#include "cli/HeadlessFrontEnd.h"
#include "cli/MidiSystemCheck.h"
#include "cli/PortChoice.h"
#include "cli/Progress.h"
#include "cli/ReplayDump.h"
#include "cli/Signals.h"
#include "cli/SysExRecorder.h"
#include "files/OutputFile.h"
#include "export/ExportStamp.h"
#include "harvest/ReplyPrefix.h"
#include "harvest/Run.h"
#include "harvest/SonarDoc.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/ReplyRouter.h"
#include "midi/loopback/LoopbackService.h"
#include "sysex/HexBytes.h"

namespace {

const char* const kUsage =
    "harvest [--ini FILE] [--model NAME]... [--device NAME] [--in PORT] [--out PORT] [--sonar | "
    "--no-sonar] "
    "[--number | --no-number] [--category | --no-category] [--demo | --replay FILE.syx] "
    "[--record FILE.syx] [--format text|sonar|ins|midnam|reabank|idf|rgd] [--output FILE] "
    "[--retries N] [--quiet]";

const char* const kHelp =
    "Applies the model (its mode SysEx, Bank Select, Program Change 0), then walks the bank:\n"
    "for each patch a Program Change, the model's pauses, the request SysEx and the reply\n"
    "blocks.  The list goes to standard output as the window puts it on the clipboard;\n"
    "without options the run uses the model, ports and options the window remembers.\n\n"
    "  --ini FILE             the settings file (default: PATCHSCRIBE_INI, else\n"
    "                         patchscribe.INI beside the program)\n"
    "  --model NAME           the model (letter case ignored); given more than once,\n"
    "                         each model a bank of one synth, harvested in turn and\n"
    "                         written into one file\n"
    "  --device NAME          every model of that device (its Device key, else its\n"
    "                         Name), in settings-file order, into one file\n"
    "  --in PORT, --out PORT  MIDI ports: an index or a name as 'patchscribe-cli ports' lists\n"
    "  --sonar, --no-sonar    the list as an instrument definition fragment, or not\n"
    "  --number, --no-number  the patch number before each name, or not\n"
    "  --category, --no-category  the category name before each name, or not\n"
    "  --demo                 a built-in instrument answers with its demo names\n"
    "  --replay FILE.syx      a built-in instrument answers with recorded replies\n"
    "  --record FILE.syx      write every SysEx block received into FILE.syx, also when\n"
    "                         the run times out or is cancelled (--replay reads it)\n"
    "  --format FORMAT        text (default), sonar, ins, midnam, reabank, idf or rgd\n"
    "  --output FILE          write the list into FILE instead of standard output (\"-\"),\n"
    "                         replaced only when the run produced its list\n"
    "  --retries N            a patch whose reply has not begun after the model's\n"
    "                         RetryWait (default 500 ms) is asked again, at most N times\n"
    "                         (default: the model's Retries, else 0)\n"
    "  --quiet                no progress line on a terminal\n\n"
    "Ctrl-C cancels after the current patch and writes the list so far (status 130);\n"
    "SIGTERM or a second Ctrl-C ends at once and writes the list so far (status 143).\n";

const char* const kDemoPortName = "Patchscribe Demo Synth";

// ---- Options.

struct HarvestArgs {
    std::string iniPath;
    std::optional<std::string> model;
    std::vector<std::string> models;  // every --model, for several banks
    std::optional<std::string> device;
    std::optional<std::string> in;
    std::optional<std::string> out;
    std::optional<bool> sonar, number, category;
    bool demo = false;
    std::optional<std::string> replay;
    std::optional<std::string> record;
    std::optional<std::string> output;
    TExportFormat format = TExportFormat::Text;
    std::optional<int32_t> retries;  // overrides the model's Retries
    bool quiet = false;
};

const std::vector<std::string> kValueOptions = {"--ini",    "--model",  "--device",
                                                "--in",     "--out",    "--replay",
                                                "--record", "--output", "--format",
                                                "--retries"};

HarvestArgs ParseHarvestArgs(const std::vector<std::string>& args) {
    const ParsedOptions o = ParseOptions(args, kValueOptions,
                                         {"--sonar", "--no-sonar", "--number", "--no-number",
                                          "--category", "--no-category", "--demo", "--quiet"});
    RequirePositional(o, 0, "");
    HarvestArgs a;
    a.iniPath = IniPathFrom(o);
    a.model = o.Value("--model");
    a.models = ModelOptionValues(args, kValueOptions);
    a.device = o.Value("--device");
    a.in = o.Value("--in");
    a.out = o.Value("--out");
    a.replay = o.Value("--replay");
    a.record = o.Value("--record");
    a.output = o.Value("--output");
    if (const std::optional<std::string> format = o.Value("--format")) {
        const std::optional<TExportFormat> known = ExportFormatByKey(*format);
        if (!known) {
            throw UsageError{"--format takes " + ExportFormatKeys() + ", not '" + *format + "'"};
        }
        a.format = *known;
    }
    if (const std::optional<std::string> retries = o.Value("--retries")) {
        int32_t n = 0;
        if (!TryStrToInt(*retries, n) || n < 0)
            throw UsageError{"--retries takes a number of 0 or more, not '" + *retries + "'"};
        a.retries = n;
    }
    // Each option pair: the one given last counts.
    for (const std::string& f : o.flags) {
        if (f == "--sonar" || f == "--no-sonar") a.sonar = f == "--sonar";
        if (f == "--number" || f == "--no-number") a.number = f == "--number";
        if (f == "--category" || f == "--no-category") a.category = f == "--category";
        if (f == "--demo") a.demo = true;
        if (f == "--quiet") a.quiet = true;
    }
    const HarvestFiles files = CheckHarvestFiles({a.output, a.record, a.replay});
    a.output = files.output;
    if (a.demo && a.replay) throw UsageError{"--demo and --replay exclude each other"};
    if ((a.demo || a.replay) && (a.in || a.out))
        throw UsageError{"--in and --out name real ports; --demo and --replay use none"};
    return a;
}

// ---- The run.

[[noreturn]] void Unknown(const std::string& what) {
    throw CommandError{kExitUsage, what};
}

// Blocks that the model's ReplyPrefix kept out of the run.
std::string IgnoredBlocksNotice(int32_t ignored, const std::string& prefixText) {
    return std::to_string(ignored) + (ignored == 1 ? " SysEx block" : " SysEx blocks") +
           " ignored: not beginning with the model's ReplyPrefix " +
           HexBytes(ReplyPrefixBytes(prefixText));
}

// How the run went, for the output, the status and the last line on stderr.
struct HarvestOutcome {
    bool cancelled = false;         // Ctrl-C: cancelled at the next step
    bool terminated = false;        // SIGTERM or a second Ctrl-C: ended at once
    bool stoppedByError = false;    // an error ended the command's part
    bool stoppedBeforeRun = false;  // nothing was requested
    int32_t total = 0;
    int32_t patchesDone = 0;  // patches whose replies are complete
};

// The ports in use and the run's place on the reply router.  Closes them as
// the window's destroy step does: the input first, then (the run ended, so
// that later steps send nothing) the output.
class OpenPorts {
public:
    OpenPorts(TReplyRouter& router, TRun& run) : router_(router), run_(run) {
        subscription_ = router_.Subscribe(
            [&run](const uint8_t* data, size_t size) { return run.OfferBlock(data, size); },
            [&run](const std::string& message) { run.MidiFailed(message); });
    }
    // A port that fails to open is not closed again (which would only repeat its error).
    void OpenInput(int index) {
        MidiInput().Open(index);
        in_ = index;
    }
    void OpenOutput(int index) {
        MidiOutput().Open(index);
        out_ = index;
    }
    ~OpenPorts() { Close(); }
    OpenPorts(const OpenPorts&) = delete;
    OpenPorts& operator=(const OpenPorts&) = delete;

    // Returns the first close error's message, if any.
    std::optional<std::string> Close() {
        if (closed_) return std::nullopt;
        closed_ = true;
        std::optional<std::string> error;
        auto close = [&](TMidiDevices& set, int index) {
            try {
                if (index >= 0) set.Close(index);
            } catch (const std::exception& e) {
                if (!error) error = e.what();
            }
        };
        close(MidiInput(), in_);
        router_.Unsubscribe(subscription_);
        // No block comes any more.  A run that has ended finishes what it
        // was given (its last line's error is reported after the end); one
        // still going (ended at once) stops here: later steps send nothing.
        if (!run_.InProgress()) run_.WaitIdle();
        run_.EndForShutdown();
        close(MidiOutput(), out_);
        return error;
    }

private:
    TReplyRouter& router_;
    TRun& run_;
    int subscription_ = 0;
    int in_ = -1;
    int out_ = -1;
    bool closed_ = false;
};

// Everything one harvest command holds while its run goes on.
struct HarvestSession {
    const HarvestArgs& args;
    IniFile& ini;
    const TSynth& chosen;
    TRunOptions options;
    PortPair ports;
    Progress& progress;
    RunSignals& signals;
    EventLoop loop;
    HeadlessFrontEnd frontEnd;
    TRun run;
    TModelState state;
    HarvestOutcome outcome;

    HarvestSession(const HarvestArgs& a, IniFile& i, const TSynth& c, TRunOptions o, PortPair p,
                   Progress& pr, RunSignals& s)
        : args(a),
          ini(i),
          chosen(c),
          options(o),
          ports(p),
          progress(pr),
          signals(s),
          frontEnd(loop, [&pr](const std::string& text) { pr.Message(text); }) {
        run.Subscribe(&frontEnd);
    }
    ~HarvestSession() { run.Unsubscribe(&frontEnd); }

    void Fail(const std::string& message) {
        progress.Message(message);
        outcome.stoppedByError = true;
    }
};

// Opens the ports and applies the model (mode SysEx, Bank Select, Program
// Change 0).  False when that failed (the error is told).
bool SetUp(HarvestSession& s, OpenPorts& ports, const LoadedModels& models) {
    try {
        ports.OpenInput(s.ports.in);
        ports.OpenOutput(s.ports.out);
        // The model list's text: the item found, which the chosen model's name equals.
        ApplyModel(s.chosen.Name, *models.synths, models.synthCount, s.ini, s.ports.out, s.state);
        return true;
    } catch (const std::exception& e) {
        s.Fail(e.what());
        s.outcome.stoppedBeforeRun = true;
        return false;
    }
}

// Starts the run and follows it until it ends (or a signal ends it).
void FollowRun(HarvestSession& s) {
    TRunSetup setup{s.state.current, s.state.channelIndex, s.state.categoryNames, s.ports.out,
                    s.options};
    if (s.args.retries) setup.model.Retries = *s.args.retries;
    try {
        s.run.Start(setup);
    } catch (const std::exception& e) {
        s.Fail(e.what());  // nothing was requested: the run ends here
        s.outcome.stoppedBeforeRun = true;
        return;
    }
    const int32_t startPatch = s.state.current.StartPatch;
    int32_t reported = startPatch;
    s.loop.Run([&] {
        // Read the patch count first: the lines of the patches done by then
        // are queued, and run before reporting.
        const int32_t done = s.run.CurrentPatch();
        s.loop.RunPending();
        for (; reported < done; ++reported)
            s.progress.Patch(reported - startPatch + 1, s.outcome.total,
                             s.frontEnd.LineOfPatch(reported));
        if (s.signals.EndAsked()) {
            s.outcome.terminated = true;
            return false;
        }
        if (s.signals.CancelAsked() && !s.outcome.cancelled) {
            s.outcome.cancelled = true;
            s.run.Cancel();
        }
        // The first step failed: nothing was requested, and no time-out is
        // waited for.
        if (s.frontEnd.FailedBeforeAsking()) return false;
        return !s.frontEnd.RunEnded();
    });
    s.outcome.patchesDone = s.run.CurrentPatch() - startPatch;
}

// The ports, the model and the run, however the run ends.
void Harvest(HarvestSession& s, const LoadedModels& models,
             std::optional<SysExRecorder>& recorder) {
    TReplyRouter router;
    {
        OpenPorts ports(router, s.run);
        if (recorder) recorder->Listen(router);
        const bool ready = SetUp(s, ports, models);
        const RunSignals::Listening listening =
            s.signals.Listen(s.loop, [&s] { s.run.EndForShutdown(); });
        if (ready) {
            if (!TryStrToInt(s.state.current.NumOfNames, s.outcome.total)) s.outcome.total = 0;
            FollowRun(s);
        }
        if (const std::optional<std::string> error = ports.Close()) s.Fail(*error);
        s.loop.RunPending();
        if (s.frontEnd.FailedBeforeAsking()) s.outcome.stoppedBeforeRun = true;
    }
}

// The instrument definition trailer that the finishing step would have
// written, for a run ended at once (an empty list when the option is off).
std::vector<std::string> TrailerOfEndedRun(const TSynth& model, const TRunOptions& options,
                                           Progress& progress) {
    if (!options.sonar) return {};
    try {
        return SonarTrailerLines(model);
    } catch (const std::exception& e) {
        progress.Message(e.what());
        return {};
    }
}

// The list as the window shows it (after a time-out or an error, the lines
// gathered so far), and the records of its name lines.  A run ended at once
// counts as produced: its partial list is written, with the trailer that
// the finishing step would have written, so that it is a whole fragment, as
// after a cancel.  A run cancelled or ended before its first patch was done
// has no names to replace a file with.
void ListOf(HarvestSession& s, BankRun& bank) {
    const HarvestOutcome& o = s.outcome;
    bank.input = TExportInput{s.frontEnd.Lines(), s.run.Records(), s.state.current,
                              s.options.number, ExportStampNow()};
    const bool copied = s.frontEnd.Copied();
    const bool endedAtOnce = o.terminated && !copied && !o.stoppedBeforeRun;
    if (endedAtOnce && !bank.input.lines.empty())
        for (const std::string& line : TrailerOfEndedRun(s.state.current, s.options, s.progress))
            bank.input.lines.push_back(line);
    if (o.stoppedBeforeRun) bank.input.lines.clear();
    const bool stoppedBeforeAName =
        (o.cancelled || o.terminated) && o.patchesDone <= 0 && o.total > 0;
    bank.produced = (copied || endedAtOnce) && !o.stoppedBeforeRun && !stoppedBeforeAName;
    bank.stoppedByUser = o.cancelled || o.terminated;
}

// The exit status of the bank's run, with its last line for stderr.
void StatusOf(HarvestSession& s, BankRun& bank) {
    const HarvestOutcome& o = s.outcome;
    const bool copied = s.frontEnd.Copied();
    const std::string count = std::to_string(o.patchesDone) + " of " + std::to_string(o.total);
    bank.status = kExitOk;
    if (o.terminated && !copied) {
        bank.endMessage = "terminated after " + count + "; the list is partial";
        bank.status = kExitTerminated;
    } else if (o.cancelled && copied && o.patchesDone < o.total) {
        bank.endMessage = "cancelled after " + count;
        bank.status = kExitCancelled;
    } else if (MidiSystemHasGone()) {
        bank.status = kExitMidiSystemGone;
    } else if (s.frontEnd.TimedOut()) {
        bank.status = kExitTimeOut;
    } else if (o.stoppedByError || s.frontEnd.ErrorsReported() > 0 || !copied) {
        bank.status = kExitError;
    }
}

// One bank: the model applied, its bank walked, its list and how it ended.
BankRun HarvestBank(const HarvestArgs& args, const TSynth& chosen, IniFile& ini,
                    const LoadedModels& models, const TRunOptions& options, RunSignals& signals,
                    PortPair ports, std::optional<SysExRecorder>& recorder, Progress& progress) {
    HarvestSession session(args, ini, chosen, options, ports, progress, signals);
    Harvest(session, models, recorder);
    progress.EndLine();
    if (const int32_t ignored = session.run.IgnoredBlocks(); ignored > 0)
        progress.Message(IgnoredBlocksNotice(ignored, session.state.current.ReplyPrefix));
    if (const auto& result = session.frontEnd.Result(); result && !RetrySummary(*result).empty())
        progress.Message(RetrySummary(*result));
    BankRun bank;
    ListOf(session, bank);
    StatusOf(session, bank);
    return bank;
}

// The banks to harvest: every --model, or the models of --device; else the
// one --model as the change handler finds it, else the remembered one, else
// the first of the list.
std::vector<const TSynth*> BankModels(const LoadedModels& models, const HarvestArgs& args,
                                      const IniFile& ini) {
    if (models.names.empty()) Unknown("no model in " + ini.EffectivePath());
    std::vector<int> banks = BanksToHarvest(models, args.models, args.device);
    int index = FindModel(models, args.model.value_or(models.lastSynthBank));
    if (index < 0 && args.model) Unknown("no model named '" + *args.model + "'");
    if (index < 0) index = FindModel(models, models.names.front());
    if (banks.empty()) banks.push_back(index);
    std::vector<const TSynth*> bankModels;
    for (int b : banks) bankModels.push_back(&(*models.synths)[static_cast<size_t>(b)]);
    return bankModels;
}

// Runs the banks in turn until one does not end well; commits the recording.
std::vector<BankRun> HarvestBanks(const HarvestArgs& args, IniFile& ini, const LoadedModels& models,
                                  const std::vector<const TSynth*>& banks,
                                  const TRunOptions& options, RunSignals& signals,
                                  const std::vector<int>& demoPorts, PortPair ports,
                                  Progress& progress) {
    std::optional<SysExRecorder> recorder;
    if (args.record) recorder.emplace(*args.record);
    std::vector<BankRun> runs;
    for (size_t b = 0; b < banks.size(); ++b) {
        PortPair bankPorts = ports;
        if (!demoPorts.empty() && banks.size() > 1)
            bankPorts = PortPair{demoPorts[b], demoPorts[b]};
        runs.push_back(HarvestBank(args, *banks[b], ini, models, options, signals, bankPorts,
                                   recorder, progress));
        if (runs.back().status != kExitOk || signals.CancelAsked() || signals.EndAsked()) break;
    }
    // The replies of the run, however it ended; once the runs are over, a
    // signal ends what the write still waits for.
    if (recorder) {
        try {
            recorder->Commit([&signals, taken = signals.Taken()] { return signals.Taken() != taken; });
        } catch (const std::exception& e) {
            progress.Message(e.what());
            if (runs.back().status == kExitOk) runs.back().status = kExitError;
            // Replies that could not be recorded fail the command: --output stays too.
            for (BankRun& run : runs) run.produced = run.stoppedByUser = false;
        }
    }
    return runs;
}

int RunHarvest(const std::vector<std::string>& rawArgs) {
    const HarvestArgs args = ParseHarvestArgs(rawArgs);

    // The pauses of a run are short sleeps; ask the kernel not to stretch
    // them (the threads started from here on inherit the setting).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    IniFile ini(args.iniPath);
    const LoadedModels models = LoadModels(ini);
    const std::vector<const TSynth*> banks = BankModels(models, args, ini);
    const TRunOptions options{args.sonar.value_or(models.checkSonar),
                              args.number.value_or(models.checkNumber),
                              args.category.value_or(models.checkCategory)};

    // Before any thread of the MIDI system starts: only this thread takes
    // SIGINT and SIGTERM.
    RunSignals signals;
    std::vector<int> demoPorts;
    if (args.demo || args.replay) {
        demoPorts = UseDemoBanks(banks, kDemoPortName, args.replay);
    } else {
        RequireMidiSystem();
    }

    // Ports: as given, else as the window restores them.
    PortPair ports;
    if (const std::optional<std::string> error = ChoosePorts(ini, args.in, args.out, ports))
        Unknown(*error);

    OutputFile output(args.output);
    if (ExportFormatInfo(args.format).binary && output.IsTerminal()) {
        throw UsageError{
            std::string("--format ") + ExportFormatInfo(args.format).key +
            " writes compressed bytes: give --output FILE or redirect standard output"};
    }
    Progress progress(args.quiet);
    const std::vector<BankRun> runs =
        HarvestBanks(args, ini, models, banks, options, signals, demoPorts, ports, progress);
    // A signal from now on ends what the output still waits for.
    const auto stopWrites = [&signals, taken = signals.Taken()] { return signals.Taken() != taken; };
    if (!WriteBankRuns(
            output, args.format, runs,
            [&progress](const std::string& text) { progress.Message(text); }, stopWrites)) {
        return stopWrites() ? kExitTerminated : kExitError;
    }
    if (!runs.back().endMessage.empty()) progress.Message(runs.back().endMessage);
    return runs.back().status;
}

const CommandRegistrar kHarvest{"harvest", kUsage, &RunHarvest,
                                "read the patch names of a bank into a list", kHelp};

}  // namespace
