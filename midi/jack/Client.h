// SPDX-License-Identifier: GPL-3.0-or-later
// One JACK client with a pool of MIDI ports and one process callback.
//
// The program has one such client for all the devices it opens (and the
// virtual instrument one per port of its pair).  A port is registered when
// a device first needs one and stays registered for the client's life: a
// closed device's port is disconnected and kept for the next open.  Nothing
// the process callback reads (ports, output rings, slots) is freed while
// the client is active: the destructor deactivates the client first.
// (Unregistering a port of an active client also races libjack's own
// latency handling, which walks the client's port list on another thread.)
//
// Threads:
//   - JACK's process thread runs Process: for every input port in use it
//     hands the cycle's events to the port's sink; for every output port it
//     clears the buffer and moves whole messages from the port's ring into
//     it; at the cycle's end it tells each sink that took events that the
//     cycle is over (where the reader is woken, once).  No lock, no
//     allocation, nothing that blocks.
//   - libjack's notification thread runs the shutdown, xrun and port
//     registration callbacks; they set atomics and signal wake-ups.
//   - Any other thread acquires, connects, releases and writes; one thread
//     at a time per slot (the service's own locks see to it).
#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/PortService.h"

// Where an input port's events go.  Both calls come on JACK's process
// thread and must not allocate, lock or block.
class JackInputSink {
public:
    virtual ~JackInputSink() = default;
    // One MIDI event as JACK delivered it (a whole message, or a SysEx part).
    virtual void Take(const uint8_t* data, size_t size) noexcept = 0;
    // The cycle's last event has been taken: the place to wake a reader once.
    virtual void EndOfCycle() noexcept = 0;
    // A report for the reader (the system gone, or the port `port` the input
    // was connected to); on libjack's notification thread or any other.
    virtual void Report(MidiResultCode code, const std::string& port) noexcept = 0;
};

class JackClient {
public:
    static constexpr int kMaxPorts = 64;
    // Bytes of an output port's ring; each message takes 4 more for its length.
    static constexpr size_t kRingBytes = 1u << 16;
    // The longest message one send may carry (the text of kMidiTooLong names it).
    static constexpr size_t kMaxMessageBytes = 16384 - 1 - 4;
    // How long an open waits for its connection to carry events.
    static constexpr std::chrono::milliseconds kLiveWait{1000};
    // How long a close waits for what was sent to go out: seconds on a loaded
    // machine (the connection itself may come late); a server or a peer port
    // gone ends the wait at once.
    static constexpr std::chrono::milliseconds kSentWait{10000};

    // Opens and activates a client of that exact name (JACK may not rename
    // it).  On failure returns the code and leaves `out` empty.
    static MidiResultCode Open(const std::string& name, std::unique_ptr<JackClient>& out);
    ~JackClient();  // deactivates, then closes the client, then frees the rings
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    const std::string& Name() const { return name_; }
    bool Gone() const { return gone_.load(std::memory_order_acquire); }
    // Looks whether the server still answers; marks the client gone if not.
    bool CheckGone();

    // Every MIDI port of the server with the given flags (JackPortIsOutput:
    // the ports our inputs can read from), in the server's order, full names.
    std::vector<std::string> MidiPorts(unsigned long flags);

    // A free port slot of the direction, registering a port when none is
    // free; portName is used for a new port ("" : "in-N" / "out-N").
    // Returns the slot, or -1 with `code` set.
    int Acquire(bool input, const std::string& portName, MidiResultCode& code);
    // Connects the slot's port with `peer` (a full port name; our output to
    // its input, or its output to our input) and waits, at most kLiveWait,
    // until a process cycle has seen the connection.  An output keeps what is
    // written to it until then, however long the server takes (a loaded
    // machine): the first messages after an open are never lost.  An input
    // slot's sink must be set first.
    MidiResultCode Connect(int slot, const std::string& peer);
    // Where the events of input slot go (null: nowhere).  Clearing it waits
    // until no process cycle can still be using the old sink.
    void SetSink(int slot, JackInputSink* sink);
    // Writes one message into output slot's ring; waits (bounded) while the
    // ring is full.
    MidiResultCode Write(int slot, const uint8_t* data, size_t size);
    // Waits until the process cycle has taken everything written to output
    // slot and one more cycle has passed (at most kSentWait).
    void Drain(int slot);
    // Disconnects the slot's port and makes the slot free again.  The port
    // stays registered.  An input slot's sink must have been cleared.
    void Release(int slot);
    // True once the port the slot was connected to has gone away; its name.
    bool PeerGone(int slot) const;
    std::string PeerName(int slot) const;

    // Waits until `cycles` process cycles have begun and ended (bounded);
    // false when the server runs none meanwhile.
    bool WaitCycles(unsigned cycles, std::chrono::milliseconds limit);

    // Cycles the server ran without us, or late for us: a process cycle that
    // did not follow the one before (the thread woke too late, so the server
    // went on without it), and the server's xruns.  What another client sent
    // us in a cycle we missed is lost, and what we sent may have been lost
    // to a client that missed it; JACK does not say which.
    uint64_t LateCycles() const {
        return missedCycles_.load(std::memory_order_relaxed) + Xruns();
    }

    // Counters for benchmarks and tests.
    uint64_t Xruns() const { return xruns_.load(std::memory_order_relaxed); }
    uint64_t DroppedOutput() const { return droppedOutput_.load(std::memory_order_relaxed); }
    uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }

    // Called on libjack's notification thread when a port appears or goes
    // away, and when the server shuts down (after the flag is set).  Must
    // not call into JACK.  Set before the client is shared.
    void SetChangeListener(std::function<void()> listener);

    // Tests: the next process cycle waits at its start until ReleaseCycle,
    // once Hold has been called (a cycle already inside goes on).
    static void HoldProcessForTest(bool hold);
    static bool ProcessHeldForTest();  // a cycle is waiting there now

    // The process probe (SetJackProcessProbe) runs in this client's cycle.
    void SetProbed(bool probed) { probed_.store(probed, std::memory_order_relaxed); }

    jack_client_t* Raw() const { return client_; }

private:
    struct Slot {
        jack_port_t* port = nullptr;  // registered for the client's life
        bool input = false;
        std::atomic<bool> inUse{false};
        jack_ringbuffer_t* ring = nullptr;  // output slots
        std::atomic<JackInputSink*> sink{nullptr};
        // Set by the process cycle: the number of the last cycle that saw the
        // port connected, and whether it is connected now.
        std::atomic<uint64_t> seenConnectedIn{0};
        std::atomic<int> connections{0};
        // Output: connected by Connect, and no cycle has seen the connection
        // yet; the cycles leave the ring alone meanwhile.
        std::atomic<bool> awaitingConnection{false};
        std::atomic<uint64_t> written{0};  // messages written / taken (output)
        std::atomic<uint64_t> taken{0};
        std::atomic<bool> peerGone{false};
        std::string peer;  // under peerMutex_
    };

    explicit JackClient(std::string name) : name_(std::move(name)) {}
    static int OnProcess(jack_nframes_t frames, void* self) noexcept;
    void Process(jack_nframes_t frames) noexcept;
    // Hands the cycle's events to the slot's sink; the sink when it took any.
    JackInputSink* ProcessInput(Slot& s, jack_nframes_t frames, uint64_t cycle) noexcept;
    // Counts a cycle that does not follow the last one (missedCycles_).
    void NoteMissedCycles(jack_nframes_t frames) noexcept;
    void ProcessOutput(Slot& s, jack_nframes_t frames, uint64_t cycle) noexcept;
    static void OnShutdown(jack_status_t code, const char* reason, void* self);
    static int OnXrun(void* self);
    static void OnPortRegistration(jack_port_id_t port, int registered, void* self);
    static void OnPortRename(jack_port_id_t port, const char* oldName, const char* newName,
                             void* self);
    void MarkGone(uint64_t opens);  // opens: JackClientOpens() when the stop was learnt
    // No cycle since `cycles` for kLiveWait: asks whether the server still
    // runs (CheckGone), at most once per kLiveWait.
    bool StoppedUnheard(uint64_t& cycles, std::chrono::steady_clock::time_point& since);
    void Changed();
    // Waits for the process cycle in progress now (if any) to end.
    void WaitForCycleToEnd();
    bool Valid(int slot) const;

    std::string name_;
    jack_client_t* client_ = nullptr;
    std::array<Slot, kMaxPorts> slots_;
    std::atomic<int> slotCount_{0};  // slots with a registered port
    std::mutex acquireMutex_;         // Acquire, Release
    mutable std::mutex peerMutex_;    // Slot::peer
    std::atomic<bool> gone_{false};
    // The count of JACK client opens when the stop was learnt (see OpenJackClient).
    static constexpr uint64_t kNoOpensYet = ~uint64_t{0};
    std::atomic<uint64_t> opensWhenGone_{kNoOpensYet};
    std::atomic<bool> probed_{false};
    // Even while no cycle runs, odd inside one (raised on entry and exit).
    std::atomic<uint64_t> inCycle_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> missedCycles_{0};
    // The process thread's own: the frame time and length of its last cycle.
    jack_nframes_t lastCycleStart_ = 0;
    jack_nframes_t lastCycleFrames_ = 0;
    std::atomic<uint64_t> droppedOutput_{0};
    std::mutex listenerMutex_;
    std::function<void()> listener_;
};
