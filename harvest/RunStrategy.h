// SPDX-License-Identifier: GPL-3.0-or-later
// The way a run asks the instrument for its names.  The run owns the
// threads, the state, the time-out and the list; a strategy owns the
// protocol: what to send, how to count the replies and where the names lie.
// Asking patch by patch (AskPerPatch) is one strategy; MakeRunStrategy picks
// the one a model needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harvest/RunEvents.h"

// What a strategy may do with its run.  Every call is made on the run's own
// thread, from inside Begin, Block or TimeOut.
class IRunContext {
public:
    virtual ~IRunContext() = default;
    virtual const TRunSetup& Setup() const = 0;
    // The options as they stand now (they may change during a run).
    virtual TRunOptions Options() const = 0;
    // True once the user asked to stop (the strategy ends at its next step).
    virtual bool CancelAsked() const = 0;
    // Sleeps ms; returns early with false when the run has ended meanwhile
    // (time-out, shutdown, an error), true otherwise.
    virtual bool Pause(int32_t ms) = 0;
    // Sends to the output port in use; throws the MIDI layer's errors.  Once
    // the run has ended nothing more is sent.
    virtual void SendShort(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // Sends a request (SysEx hex text) and numbers it: the requests of a run
    // count from 1, and every block handed to Block carries the number of
    // the latest request sent before the block arrived (BlockRequest).
    // Returns the request's number.
    virtual uint32_t SendRequest(const std::string& hexText) = 0;
    // Inside Block: the number of the latest request sent before this block
    // arrived (0: it arrived before the first).
    virtual uint32_t BlockRequest() const = 0;
    // How often the MIDI system has run a cycle late for us (MidiLateCycles):
    // when it grows, what was sent or received meanwhile may have been lost
    // on the way, through no fault of the instrument's.
    virtual uint64_t LateMidiCycles() const = 0;
    // The time-out: starting it while it runs changes nothing; stopping
    // cancels it.  When it passes, the strategy's TimeOut decides.
    virtual void StartTimeOut() = 0;
    virtual void StopTimeOut() = 0;
    // Starts the time-out afresh, to pass ms from now (however long it had
    // left).  For a wait shorter than the time-out, e.g. before asking
    // again; the strategy's TimeOut is asked when it passes.  Not to be left
    // running into a Pause (a time-out that passes in a pause ends the run).
    virtual void RestartTimeOut(int32_t ms) = 0;
    // Progress: the request for patch goes out next.
    virtual void PatchAsked(int32_t position, int32_t total, int32_t patch) = 0;
    // The patch being asked for and the blocks counted for it (for whoever
    // watches the run).
    virtual void SetPatch(int32_t patch, int32_t blocksOfPatch) = 0;
    // A block that was not a reply (counted for the report, not for a patch).
    virtual void BlockIgnored() = 0;
    // The patch being asked for got no reply in time and is asked again;
    // firstRetry: the first time for this patch (both counted for the result).
    virtual void AskedAgain(bool firstRetry) = 0;
    // A block that arrived before the current patch was asked for: a late
    // reply to an earlier request, not counted (but reported).
    virtual void LateBlock() = 0;
    // Lines of the list: a name line with its record, or another line.
    virtual void AddLine(const std::string& line) = 0;
    virtual void AddNameLine(const std::string& line, TPatchRecord record) = 0;
    // An error to show; the run goes on.
    virtual void ReportError(const std::string& message) = 0;
    // Shows message, then ends the run, when it has not ended yet, with a
    // MIDI error (the MIDI system gone when it has).
    virtual void Fail(const std::string& message) = 0;
    // Ends the run: Done or Cancelled copy the list to the result's clipboard.
    virtual void Finish(TRunEnd reason) = 0;
};

class IRunStrategy {
public:
    virtual ~IRunStrategy() = default;
    // The run has started (its time-out runs): ask for the first names.  An
    // error that leaves here is shown and the run waits on until its
    // time-out ends it.
    virtual void Begin(IRunContext& run) = 0;
    // One SysEx block of the open input, from its F0 byte, as received.  An
    // error that leaves here is shown and ends the run (as Fail does).
    virtual void Block(IRunContext& run, const uint8_t* data, size_t size) = 0;
    // The time-out passed (it is stopped now).  Return true when the
    // strategy dealt with it (asked again); false lets the run end with
    // TimedOut.  An error that leaves here is shown and the run ends TimedOut.
    virtual bool TimeOut(IRunContext& run) {
        (void)run;
        return false;
    }
    // The notice a time-out shows.
    virtual std::string TimeOutNotice() const { return "Time Out - no Midi received"; }
    // How often a patch may be asked again (for the run's result).
    virtual int32_t RetriesAllowed() const { return 0; }
};

// What strategies share.
// How often what was asked is asked again because the MIDI system ran a cycle
// late in the run (a busy machine under JACK, which then drops what a client
// missed), whatever the model's Retries.
constexpr int32_t kLateCycleAsks = 3;
// True when the block begins with prefix (an empty prefix: every block).
bool BeginsWithPrefix(const std::vector<uint8_t>& prefix, const uint8_t* data, size_t size);
// The finishing step's end: the instrument definition trailer with the Sonar
// option, then the run finished (or cancelled).  A bad bank number costs the
// trailer, not the list: the names gathered are still copied, and the error
// leaves here after.
void FinishWithTrailer(IRunContext& run, bool cancelled);

// The strategy the model asks for: a bank dump (TAskDump, for a dump model)
// or per patch.  Throws when the model cannot be run at all (a ReplyPrefix
// that is no hex text, a Packing or NameCharset it does not know).
std::unique_ptr<IRunStrategy> MakeRunStrategy(const TRunSetup& setup);
