// SPDX-License-Identifier: GPL-3.0-or-later
// What a harvest run is given when it starts, the states it passes through,
// and the events by which front ends (the window, the CLI) follow it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "harvest/PatchRecord.h"

// Where a run stands.  Idle: no run yet.  Running: asking and waiting for
// replies.  Cancelling: the user asked to stop; the current patch completes
// first.  Ended: the run is over, for the reason TRunEnd gives.
enum class TRunState { Idle, Running, Cancelling, Ended };

// Why a run ended (None while it has not).
enum class TRunEnd { None, Done, Cancelled, TimedOut, MidiError, MidiSystemGone };

// A short lower-case word for the reason ("done", "timed out" ...).
const char* RunEndText(TRunEnd reason);

// The options that shape the lines.  Given to a run when it starts; a run
// in progress takes changed ones for the lines that follow (SetOptions).
struct TRunOptions {
    bool sonar = true;
    bool number = true;
    bool category = true;  // checked and shown (the model has categories)
};

// Everything a run reads, copied when it starts.
struct TRunSetup {
    TSynth model;                            // the applied model
    int32_t channelIndex = 0;                // the model's Channel - 1
    std::vector<std::string> categoryNames;  // the applied model's categories
    int32_t outDevice = 0;                   // the output port in use
    TRunOptions options;
};

// How a run ended, with all it gathered.
struct TRunResult {
    TRunEnd reason = TRunEnd::None;
    std::vector<std::string> lines;     // every line of the list: header, names, trailer
    std::vector<TPatchRecord> records;  // one per name line, in order
    // The text for the clipboard (every line ended by CR LF) when the run
    // finished or was cancelled; empty otherwise.
    std::optional<std::string> clipboard;
    std::string notice;       // a notice to show the user ("Time Out - no Midi received"), or empty
    int32_t patchesDone = 0;  // patches whose replies were complete
    int32_t total = 0;        // patches of the bank
    // Asking again (the model's Retries): how often a patch may be asked
    // again, how many requests were repeated, for how many patches, and the
    // late replies to earlier patches that were not counted.
    int32_t retriesAllowed = 0;
    int32_t retries = 0;
    int32_t patchesRetried = 0;
    int32_t lateBlocks = 0;
};

// The line that says how many retries a run needed ("Retries: 3 (2 patches
// asked again) ..."); empty for a run that was not to ask again.
std::string RetrySummary(const TRunResult& result);

// What a run reports.  Events come on the thread that calls Start (the
// state change to Running) or on the run's own thread (all the rest), one
// at a time and in the order the run makes them.  An observer must not wait
// for another thread that may be waiting for the run, and must not call
// Start, Cancel or Subscribe from inside an event: it posts such calls to
// its own thread.
class IRunObserver {
public:
    virtual ~IRunObserver() = default;
    // The state changed (Running on Start, Cancelling on Cancel, Ended at
    // the end, just before RunEnded).
    virtual void RunStateChanged(TRunState state) { (void)state; }
    // Just before the request for patch goes out: it is the position-th
    // (from 1) of total patches.
    virtual void PatchAsked(int32_t position, int32_t total, int32_t patch) {
        (void)position, (void)total, (void)patch;
    }
    // A line was added to the list; record is set for a name line.
    virtual void LineAdded(const std::string& line, const TPatchRecord* record) {
        (void)line, (void)record;
    }
    // The run ended; the result holds the whole list and its records.
    virtual void RunEnded(const TRunResult& result) { (void)result; }
    // An error that nothing above the run catches (a line that could not be
    // composed, a failed send); shown like any other error.
    virtual void RunError(const std::string& message) { (void)message; }
};
