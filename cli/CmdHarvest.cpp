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
#include "cli/OutputFile.h"
#include "cli/PortChoice.h"
#include "cli/Progress.h"
#include "cli/ReplayDump.h"
#include "cli/Signals.h"
#include "cli/SysExRecorder.h"
#include "export/ExportStamp.h"
#include "harvest/Harvester.h"
#include "harvest/ReplyPrefix.h"
#include "harvest/SonarDoc.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "sysex/HexBytes.h"

namespace {

const char* const kUsage =
    "harvest [--ini FILE] [--model NAME]... [--device NAME] [--in PORT] [--out PORT] [--sonar | --no-sonar] "
    "[--number | --no-number] [--category | --no-category] [--demo | --replay FILE.syx] "
    "[--record FILE.syx] [--format text|sonar|ins|midnam|reabank|idf|rgd] [--output FILE] "
    "[--quiet]";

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
    "  --output FILE          write the list into FILE instead of standard output; the\n"
    "                         file is replaced only when the run produced its list\n"
    "  --quiet                no progress line on a terminal\n\n"
    "Ctrl-C cancels after the current patch and writes the list so far (status 130);\n"
    "SIGTERM or a second Ctrl-C ends at once and writes the list so far (status 143).\n";

const char* const kDemoPortName = "Patchscribe Demo Synth";

// ---- The model's side of an apply has nothing to show without a window.

class SilentModelView : public IModelView {
public:
    void SetCategoryBoxVisible(bool) override {}
    void SetSynthTypeFontSize(int) override {}
    void SetNotes(const std::string&) override {}
    void SetSynthTypeCaption(const std::string&) override {}
};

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
    bool quiet = false;
};

const std::vector<std::string> kValueOptions = {"--ini",    "--model",  "--device", "--in",
                                                "--out",    "--replay", "--record", "--output",
                                                "--format"};

HarvestArgs ParseHarvestArgs(const std::vector<std::string>& args) {
    const ParsedOptions o = ParseOptions(
        args, kValueOptions,
        {"--sonar", "--no-sonar", "--number", "--no-number", "--category", "--no-category",
         "--demo", "--quiet"});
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
    // Each option pair: the one given last counts.
    for (const std::string& f : o.flags) {
        if (f == "--sonar" || f == "--no-sonar") a.sonar = f == "--sonar";
        if (f == "--number" || f == "--no-number") a.number = f == "--number";
        if (f == "--category" || f == "--no-category") a.category = f == "--category";
        if (f == "--demo") a.demo = true;
        if (f == "--quiet") a.quiet = true;
    }
    if (a.demo && a.replay) throw UsageError{"--demo and --replay exclude each other"};
    if ((a.demo || a.replay) && (a.in || a.out))
        throw UsageError{"--in and --out name real ports; --demo and --replay use none"};
    return a;
}

// ---- The run.

// The ports in use, closed as the window's destroy step closes them (under
// the run's lock) and before the run's handlers go away.
class OpenPorts {
public:
    explicit OpenPorts(THarvester& harvester) : harvester_(harvester) {
        MidiInput().OnMidiInput = [this](int32_t d, uint8_t s, uint8_t d1, uint8_t d2) {
            HandlerScope scope(inHandler_);
            harvester_.HandleMidiInData(d, s, d1, d2);
        };
        MidiInput().OnSysExData = [this](int32_t d, TMemoryStream& s) {
            HandlerScope scope(inHandler_);
            harvester_.HandleSysExData(d, s);
        };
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

    // Closes the input, lets the handler that is running finish (the last
    // block's handler reports its line's error after the finishing step),
    // then ends the run (later steps send nothing) and closes the output.
    // Returns the first error's message, if any.
    std::optional<std::string> Close() {
        if (closed_) return std::nullopt;
        closed_ = true;
        std::optional<std::string> error;
        auto closeUnderLock = [&](TMidiDevices& set, int index) {
            std::lock_guard<std::mutex> held(harvester_.lock);
            try {
                if (index >= 0) set.Close(index);
            } catch (const std::exception& e) {
                if (!error) error = e.what();
            }
        };
        closeUnderLock(MidiInput(), in_);
        // No handler begins after the input's close; the one running ends
        // soon: a step of an ended run returns without pausing further.
        for (int n = inHandler_.load(); n != 0; n = inHandler_.load()) inHandler_.wait(n);
        harvester_.EndForShutdown();
        closeUnderLock(MidiOutput(), out_);
        MidiInput().OnMidiInput = nullptr;
        MidiInput().OnSysExData = nullptr;
        return error;
    }

private:
    class HandlerScope {
    public:
        explicit HandlerScope(std::atomic<int>& n) : n_(n) { n_.fetch_add(1); }
        ~HandlerScope() {
            n_.fetch_sub(1);
            n_.notify_all();
        }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        std::atomic<int>& n_;
    };

    THarvester& harvester_;
    std::atomic<int> inHandler_{0};
    int in_ = -1;
    int out_ = -1;
    bool closed_ = false;
};

// Blocks that the model's ReplyPrefix kept out of the run.
std::string IgnoredBlocksNotice(int32_t ignored, const std::string& prefixText) {
    return std::to_string(ignored) + (ignored == 1 ? " SysEx block" : " SysEx blocks") +
           " ignored: not beginning with the model's ReplyPrefix " +
           HexBytes(ReplyPrefixBytes(prefixText));
}

[[noreturn]] void Unknown(const std::string& what) {
    throw CommandError{kExitUsage, what};
}

// How the run ended, for the status and the last line on stderr.
struct RunEnd {
    bool cancelled = false;   // Ctrl-C: cancelled at the next step
    bool terminated = false;  // SIGTERM or a second Ctrl-C: ended at once
};

// The instrument definition trailer that the finishing step would have
// written, for a run ended at once (an empty list when the option is off).
std::vector<std::string> TrailerOfEndedRun(const TSynth& model, const HarvestOptions& options,
                                           Progress& progress) {
    if (!options.sonar) return {};
    try {
        return SonarTrailerLines(model);
    } catch (const std::exception& e) {
        progress.Message(e.what());
        return {};
    }
}

// One bank: the model applied, its bank walked, its list and how it ended.
BankRun HarvestBank(const TSynth& chosen, IniFile& ini, const LoadedModels& models,
                    const HarvestOptions& options, RunSignals& signals, int inIndex, int outIndex,
                    std::optional<SysExRecorder>& recorder, Progress& progress) {
    // The model list's text: the item found, which the chosen model's name equals.
    const std::string modelListText = chosen.Name;
    EventLoop loop;
    HeadlessFrontEnd frontEnd(loop, options,
                              [&progress](const std::string& text) { progress.Message(text); });
    TModelState state;
    THarvester harvester(frontEnd, state);
    frontEnd.SetHarvester(&harvester);
    harvester.outDeviceIndex = outIndex;
    // Errors of the MIDI layer on its callback thread (the MIDI system went
    // away, input was lost) end the run with their message.
    struct MidiErrorsToTheRun {
        explicit MidiErrorsToTheRun(THarvester& h) {
            SetMidiCallbackErrorSink([&h](const std::string& m) { h.HandleMidiError(m); });
        }
        ~MidiErrorsToTheRun() { SetMidiCallbackErrorSink(nullptr); }
    } midiErrors(harvester);

    bool stoppedByError = false;
    bool stoppedBeforeRun = false;  // nothing was requested
    auto fail = [&](const std::string& message) {
        progress.Message(message);
        stoppedByError = true;
    };

    RunEnd end;
    int32_t total = 0;
    int32_t patchesDone = 0;  // patches whose replies are complete
    {
        OpenPorts ports(harvester);
        if (recorder) recorder->Tap(MidiInput().OnSysExData);
        try {
            ports.OpenInput(inIndex);
            ports.OpenOutput(outIndex);
            SilentModelView view;
            ApplyModel(modelListText, *models.synths, models.synthCount, ini, outIndex, state,
                       view);
        } catch (const std::exception& e) {
            fail(e.what());
            stoppedBeforeRun = true;
        }
        const RunSignals::Listening listening =
            signals.Listen(loop, [&harvester] { harvester.EndForShutdown(); });

        if (!stoppedByError) {
            if (!TryStrToInt(state.current.NumOfNames, total)) total = 0;
            const int32_t startPatch = state.current.StartPatch;
            int32_t reported = startPatch;

            try {
                harvester.SendSysExClick();
            } catch (const std::exception& e) {
                // Nothing was requested: the run ends here.
                fail(e.what());
                stoppedBeforeRun = true;
            }
            if (!stoppedByError && !frontEnd.RunEnded()) {
                loop.Run([&] {
                    // Read the patch count first: the lines of the patches
                    // done by then are queued, and run before reporting.
                    const int32_t done = harvester.CurrentPatch();
                    loop.RunPending();
                    for (; reported < done; ++reported)
                        progress.Patch(reported - startPatch + 1, total,
                                       frontEnd.LineOfPatch(reported));
                    if (signals.EndAsked()) {
                        end.terminated = true;
                        return false;
                    }
                    if (signals.CancelAsked() && !end.cancelled) {
                        end.cancelled = true;
                        if (frontEnd.ButtonCaption() == "Cancel") harvester.SendSysExClick();
                    }
                    return !frontEnd.RunEnded();
                });
            }
            patchesDone = harvester.CurrentPatch() - startPatch;
        }
        if (const std::optional<std::string> error = ports.Close()) fail(*error);
        loop.RunPending();
    }
    progress.EndLine();
    if (const int32_t ignored = harvester.IgnoredBlocks(); ignored > 0)
        progress.Message(IgnoredBlocksNotice(ignored, state.current.ReplyPrefix));

    // The list as the window shows it (after a time-out or an error, the
    // lines gathered so far), and the records of its name lines.  A run
    // ended at once counts as produced: its partial list is written, with
    // the trailer that the finishing step would have written, so that it is
    // a whole fragment, as after a cancel.  A run cancelled or ended before
    // its first patch was done has no names to replace a file with.
    TExportInput input{frontEnd.Lines(), harvester.Records(), state.current, options.number,
                       ExportStampNow()};
    const bool endedAtOnce = end.terminated && !frontEnd.Copied() && !stoppedBeforeRun;
    if (endedAtOnce && !input.lines.empty())
        for (const std::string& line : TrailerOfEndedRun(state.current, options, progress))
            input.lines.push_back(line);
    if (stoppedBeforeRun) input.lines.clear();
    const bool stoppedBeforeAName =
        (end.cancelled || end.terminated) && patchesDone <= 0 && total > 0;
    const bool produced =
        (frontEnd.Copied() || endedAtOnce) && !stoppedBeforeRun && !stoppedBeforeAName;
    BankRun bank;
    bank.input = std::move(input);
    bank.produced = produced;
    bank.stoppedByUser = end.cancelled || end.terminated;
    bank.status = kExitOk;
    const std::string count = std::to_string(patchesDone) + " of " + std::to_string(total);
    if (end.terminated && !frontEnd.Copied()) {
        bank.endMessage = "terminated after " + count + "; the list is partial";
        bank.status = kExitTerminated;
        return bank;
    }
    if (end.cancelled && frontEnd.Copied() && patchesDone < total) {
        bank.endMessage = "cancelled after " + count;
        bank.status = kExitCancelled;
        return bank;
    }
    if (MidiSystemHasGone()) {
        bank.status = kExitMidiSystemGone;
    } else if (frontEnd.TimedOut()) {
        bank.status = kExitTimeOut;
    } else if (stoppedByError || frontEnd.ErrorsReported() > 0 || !frontEnd.Copied()) {
        bank.status = kExitError;
    }
    return bank;
}


int RunHarvest(const std::vector<std::string>& rawArgs) {
    const HarvestArgs args = ParseHarvestArgs(rawArgs);

    // The pauses of a run are short sleeps; ask the kernel not to stretch
    // them (the threads started from here on inherit the setting).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    IniFile ini(args.iniPath);
    const LoadedModels models = LoadModels(ini);

    // Several banks: --model more than once, or --device.
    if (models.names.empty()) Unknown("no model in " + ini.EffectivePath());
    std::vector<int> banks = BanksToHarvest(models, args.models, args.device);

    // The model: --model as the change handler finds it, else the remembered
    // one, else the first of the list.
    int index = FindModel(models, args.model.value_or(models.lastSynthBank));
    if (index < 0 && args.model) Unknown("no model named '" + *args.model + "'");
    if (index < 0) index = FindModel(models, models.names.front());
    if (banks.empty()) banks.push_back(index);
    std::vector<const TSynth*> bankModels;
    for (int b : banks) bankModels.push_back(&(*models.synths)[static_cast<size_t>(b)]);

    const HarvestOptions options{args.sonar.value_or(models.checkSonar),
                                 args.number.value_or(models.checkNumber),
                                 args.category.value_or(models.checkCategory)};

    // Before any thread of the MIDI system starts: only this thread takes
    // SIGINT and SIGTERM.
    RunSignals signals;
    std::vector<int> demoPorts;
    if (args.demo || args.replay) {
        demoPorts = UseDemoBanks(bankModels, kDemoPortName, args.replay);
    } else {
        RequireMidiSystem();
    }

    // Ports: as given, else as the window restores them.
    const std::vector<std::string> inNames = MidiInput().Devices.Names();
    const std::vector<std::string> outNames = MidiOutput().Devices.Names();
    int inIndex = RememberedPort(ini, "Input", inNames);
    int outIndex = RememberedPort(ini, "Output", outNames);
    if (args.in) {
        inIndex = PortFromArgument(inNames, *args.in);
        if (inIndex < 0) Unknown("no MIDI input port '" + *args.in + "'");
    }
    if (args.out) {
        outIndex = PortFromArgument(outNames, *args.out);
        if (outIndex < 0) Unknown("no MIDI output port '" + *args.out + "'");
    }

    OutputFile output(args.output);
    if (ExportFormatInfo(args.format).binary && output.IsTerminal()) {
        throw UsageError{
            std::string("--format ") + ExportFormatInfo(args.format).key +
            " writes compressed bytes: give --output FILE or redirect standard output"};
    }
    Progress progress(args.quiet);
    std::optional<SysExRecorder> recorder;
    if (args.record) recorder.emplace(*args.record);

    std::vector<BankRun> runs;
    for (size_t b = 0; b < banks.size(); ++b) {
        const int in = demoPorts.empty() || banks.size() == 1 ? inIndex : demoPorts[b];
        const int out = demoPorts.empty() || banks.size() == 1 ? outIndex : demoPorts[b];
        runs.push_back(HarvestBank(*bankModels[b], ini, models, options, signals, in, out,
                                   recorder, progress));
        if (runs.back().status != kExitOk || signals.CancelAsked() || signals.EndAsked()) break;
    }
    // The replies of the run, however it ended.
    if (recorder) {
        try {
            recorder->Commit();
        } catch (const std::exception& e) {
            progress.Message(e.what());
            if (runs.back().status == kExitOk) runs.back().status = kExitError;
        }
    }
    if (!WriteBankRuns(output, args.format, runs,
                       [&progress](const std::string& text) { progress.Message(text); })) {
        return kExitError;
    }
    if (!runs.back().endMessage.empty()) progress.Message(runs.back().endMessage);
    return runs.back().status;
}

const CommandRegistrar kHarvest{"harvest", kUsage, &RunHarvest,
                                "read the patch names of a bank into a list", kHelp};

}  // namespace
