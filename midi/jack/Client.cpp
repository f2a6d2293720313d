// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/jack/Client.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "midi/jack/Probe.h"
#include "midi/rtmidi/Enumeration.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> holdProcess{false};
std::atomic<bool> processHeld{false};

// A port name that JACK takes from us (a short name, without the client).
std::string PortShortName(bool input, int slot) {
    return std::string(input ? "in-" : "out-") + std::to_string(slot + 1);
}

}  // namespace

// ---- life ----------------------------------------------------------------------

MidiResultCode JackClient::Open(const std::string& name, std::unique_ptr<JackClient>& out) {
    out.reset();
    std::unique_ptr<JackClient> c(new JackClient(name));
    int code = 0;
    c->client_ = OpenJackClient(name, JackNoStartServer | JackUseExactName, &code);
    const auto status = static_cast<jack_status_t>(code);
    if (c->client_ == nullptr) {
        if (status & JackNameNotUnique) return kMidiAllocated;
        return (status & (JackServerFailed | JackServerError)) ? kMidiNoSystem : kMidiSystemRefused;
    }
    jack_set_process_callback(c->client_, &JackClient::OnProcess, c.get());
    jack_on_info_shutdown(c->client_, &JackClient::OnShutdown, c.get());
    jack_set_xrun_callback(c->client_, &JackClient::OnXrun, c.get());
    jack_set_port_registration_callback(c->client_, &JackClient::OnPortRegistration, c.get());
    jack_set_port_rename_callback(c->client_, &JackClient::OnPortRename, c.get());
    if (jack_activate(c->client_) != 0) {
        jack_client_close(c->client_);
        c->client_ = nullptr;
        return kMidiSystemRefused;
    }
    out = std::move(c);
    return kMidiOk;
}

JackClient::~JackClient() {
    if (client_ != nullptr) {
        // Deactivated before anything is freed: jack_deactivate returns once
        // the process thread has left the callback for good.
        // After the server stopped, a later client open has freed this
        // client inside libjack: closing it again would read freed memory.
        if (!Gone())
            jack_deactivate(client_);
        if (!Gone() || JackClientOpens() == opensWhenGone_.load()) jack_client_close(client_);
    }
    const int n = slotCount_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (slots_[i].ring != nullptr) jack_ringbuffer_free(slots_[i].ring);
}

void JackClient::SetChangeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> g(listenerMutex_);
    listener_ = std::move(listener);
}

void JackClient::Changed() {
    std::lock_guard<std::mutex> g(listenerMutex_);
    if (listener_) listener_();
}

void JackClient::MarkGone(uint64_t opens) {
    uint64_t unset = kNoOpensYet;
    opensWhenGone_.compare_exchange_strong(unset, opens);
    gone_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> g(peerMutex_);
    const int n = slotCount_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (JackInputSink* sink = slots_[i].sink.load(std::memory_order_acquire))
            sink->Report(kMidiJackGone, std::string());
}

bool JackClient::CheckGone() {
    if (Gone()) return true;
    // A stopped server that libjack has not yet told us of: a client of its
    // own would not open.
    // Counted before the probe: its failed open clears our client in libjack.
    const uint64_t opens = JackClientOpens();
    if (JackServerRuns()) return false;
    MarkGone(opens);
    return true;
}

// ---- callbacks on libjack's threads ----------------------------------------------

int JackClient::OnProcess(jack_nframes_t frames, void* self) noexcept {
    static_cast<JackClient*>(self)->Process(frames);
    return 0;
}

void JackClient::OnShutdown(jack_status_t, const char*, void* self) {
    auto* c = static_cast<JackClient*>(self);
    c->MarkGone(JackClientOpens());
    c->Changed();
}

int JackClient::OnXrun(void* self) {
    static_cast<JackClient*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackClient::OnPortRegistration(jack_port_id_t id, int registered, void* self) {
    auto* c = static_cast<JackClient*>(self);
    if (!registered) {
        // jack_port_by_id looks in the client's copy of the graph (no request
        // to the server), so it may be called here.
        jack_port_t* port = jack_port_by_id(c->client_, id);
        const char* name = port != nullptr ? jack_port_name(port) : nullptr;
        {
            const std::string gone = name != nullptr ? name : "";
            // Under peerMutex_: a device that closes clears its sink under it
            // too, so no report reaches a feed that has gone.
            std::lock_guard<std::mutex> g(c->peerMutex_);
            const int n = c->slotCount_.load(std::memory_order_acquire);
            for (int i = 0; i < n; ++i) {
                Slot& s = c->slots_[i];
                if (!s.inUse.load(std::memory_order_acquire) || s.peer.empty()) continue;
                // By name; or, should the name be gone before we are told,
                // because the peer can no longer be found.
                if (s.peer != gone && jack_port_by_name(c->client_, s.peer.c_str()) != nullptr)
                    continue;
                if (s.peerGone.load(std::memory_order_acquire)) continue;  // told once
                s.peerGone.store(true, std::memory_order_release);
                if (JackInputSink* sink = s.sink.load(std::memory_order_acquire))
                    sink->Report(kMidiPortGone, s.peer);
            }
        }
    }
    c->Changed();
}

// A port renamed by its program: the connection follows the port, so a
// device connected to it takes the new name, which the check for gone peers
// above looks up.  The lists are told, as of a port that came and went.
void JackClient::OnPortRename(jack_port_id_t, const char* oldName, const char* newName,
                              void* self) {
    auto* c = static_cast<JackClient*>(self);
    if (oldName != nullptr && newName != nullptr) {
        std::lock_guard<std::mutex> g(c->peerMutex_);
        const int n = c->slotCount_.load(std::memory_order_acquire);
        for (int i = 0; i < n; ++i) {
            Slot& s = c->slots_[i];
            if (s.inUse.load(std::memory_order_acquire) && s.peer == oldName) s.peer = newName;
        }
    }
    c->Changed();
}

// ---- the process cycle -------------------------------------------------------------

void JackClient::HoldProcessForTest(bool hold) {
    holdProcess.store(hold, std::memory_order_release);
}

bool JackClient::ProcessHeldForTest() {
    return processHeld.load(std::memory_order_acquire);
}

void JackClient::Process(jack_nframes_t frames) noexcept {
    inCycle_.fetch_add(1, std::memory_order_seq_cst);  // odd: inside
    const bool probed = probed_.load(std::memory_order_relaxed);
    if (probed) JackProbeEnter();
    const uint64_t cycle = cycles_.load(std::memory_order_relaxed);
    NoteMissedCycles(frames);
    const int n = slotCount_.load(std::memory_order_acquire);
    // The inputs that took events: their readers are woken at the cycle's
    // end, once each, after every port has been served.
    std::array<JackInputSink*, kMaxPorts> took;
    int woken = 0;
    for (int i = 0; i < n; ++i) {
        Slot& s = slots_[i];
        if (!s.input)
            ProcessOutput(s, frames, cycle);
        else if (JackInputSink* sink = ProcessInput(s, frames, cycle))
            took[static_cast<size_t>(woken++)] = sink;
    }
    for (int i = 0; i < woken; ++i) took[static_cast<size_t>(i)]->EndOfCycle();
    if (probed) JackProbeLeave();
    cycles_.store(cycle + 1, std::memory_order_release);
    inCycle_.fetch_add(1, std::memory_order_seq_cst);  // even: outside
}

void JackClient::NoteMissedCycles(jack_nframes_t frames) noexcept {
    // The frame time at this cycle's start: the last cycle's start and length
    // after it, unless cycles went by without us (or came twice for one).
    const jack_nframes_t start = jack_last_frame_time(client_);
    if (lastCycleFrames_ != 0 && start != lastCycleStart_ + lastCycleFrames_)
        missedCycles_.fetch_add(1, std::memory_order_relaxed);
    lastCycleStart_ = start;
    lastCycleFrames_ = frames;
}

JackInputSink* JackClient::ProcessInput(Slot& s, jack_nframes_t frames, uint64_t cycle) noexcept {
    const int connected = jack_port_connected(s.port);
    s.connections.store(connected, std::memory_order_relaxed);
    if (connected > 0) s.seenConnectedIn.store(cycle + 1, std::memory_order_release);
    JackInputSink* sink = s.sink.load(std::memory_order_seq_cst);
    if (sink == nullptr) return nullptr;
    void* buffer = jack_port_get_buffer(s.port, frames);
    const uint32_t events = jack_midi_get_event_count(buffer);
    for (uint32_t e = 0; e < events; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, e) == 0 && event.size > 0)
            sink->Take(event.buffer, event.size);
    }
    return events > 0 ? sink : nullptr;
}

void JackClient::ProcessOutput(Slot& s, jack_nframes_t frames, uint64_t cycle) noexcept {
    void* buffer = jack_port_get_buffer(s.port, frames);
    jack_midi_clear_buffer(buffer);  // every cycle, in use or not
    const int connected = jack_port_connected(s.port);
    s.connections.store(connected, std::memory_order_relaxed);
    if (connected > 0) {
        s.awaitingConnection.store(false);
        s.seenConnectedIn.store(cycle + 1, std::memory_order_release);
    }
    if (!s.inUse.load(std::memory_order_acquire)) return;
    // Written before the connection carries events: kept for the cycle that does.
    if (s.awaitingConnection.load()) return;
    if (holdProcess.load(std::memory_order_acquire)) {
        // Tests only: a cycle held between its look at the slot and its read
        // of the ring, where a close must not pull the ring away.
        processHeld.store(true, std::memory_order_release);
        while (holdProcess.load(std::memory_order_acquire)) std::this_thread::yield();
        processHeld.store(false, std::memory_order_release);
    }
    bool first = true;
    for (;;) {
        const size_t available = jack_ringbuffer_read_space(s.ring);
        uint32_t size = 0;
        if (available < sizeof size) break;
        jack_ringbuffer_peek(s.ring, reinterpret_cast<char*>(&size), sizeof size);
        if (available < sizeof size + size) break;  // the writer is still at it
        jack_midi_data_t* out = jack_midi_event_reserve(buffer, 0, size);
        if (out == nullptr) {
            if (first) {
                // Larger than the port's whole buffer: it can never go out.
                jack_ringbuffer_read_advance(s.ring, sizeof size + size);
                s.taken.fetch_add(1, std::memory_order_release);
                droppedOutput_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            break;  // the rest in the next cycle
        }
        jack_ringbuffer_read_advance(s.ring, sizeof size);
        jack_ringbuffer_read(s.ring, reinterpret_cast<char*>(out), size);
        s.taken.fetch_add(1, std::memory_order_release);
        first = false;
    }
}

void JackClient::WaitForCycleToEnd() {
    // The caller has just withdrawn something from the slots (a seq_cst
    // store): a cycle that may still use it is one that had begun by now.
    const uint64_t at = inCycle_.load(std::memory_order_seq_cst);
    if ((at & 1) == 0) return;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (inCycle_.load(std::memory_order_seq_cst) == at) {
        if (Gone() && std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(50us);
    }
}

bool JackClient::WaitCycles(unsigned count, std::chrono::milliseconds limit) {
    const uint64_t start = cycles_.load(std::memory_order_acquire);
    // A cycle in progress now may have begun before our caller's change.
    const uint64_t want = start + count + ((inCycle_.load() & 1) ? 1 : 0);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    uint64_t cycles = start;
    auto since = std::chrono::steady_clock::now();
    while (cycles_.load(std::memory_order_acquire) < want) {
        if (Gone() || std::chrono::steady_clock::now() > deadline || StoppedUnheard(cycles, since))
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// ---- ports -------------------------------------------------------------------------

bool JackClient::Valid(int slot) const {
    return slot >= 0 && slot < slotCount_.load(std::memory_order_acquire);
}

std::vector<std::string> JackClient::MidiPorts(unsigned long flags) {
    std::vector<std::string> names;
    if (Gone()) return names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
    jack_free(ports);
    return names;
}

int JackClient::Acquire(bool input, const std::string& portName, MidiResultCode& code) {
    code = kMidiOk;
    if (Gone()) {
        code = kMidiJackGone;
        return -1;
    }
    std::lock_guard<std::mutex> g(acquireMutex_);
    const int n = slotCount_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        Slot& s = slots_[i];
        if (s.input != input || s.inUse.load(std::memory_order_acquire)) continue;
        if (!portName.empty() && portName != jack_port_short_name(s.port)) continue;
        s.peerGone.store(false);
        if (s.ring != nullptr) jack_ringbuffer_reset(s.ring);  // no cycle reads it now
        s.written.store(0);
        s.taken.store(0);
        s.inUse.store(true, std::memory_order_release);
        return i;
    }
    if (n == kMaxPorts) {
        code = kMidiAllocated;
        return -1;
    }
    Slot& s = slots_[n];
    s.input = input;
    if (!input) {
        s.ring = jack_ringbuffer_create(kRingBytes);
        if (s.ring == nullptr) {
            code = kMidiNoMemory;
            return -1;
        }
        jack_ringbuffer_mlock(s.ring);
    }
    const std::string shortName = portName.empty() ? PortShortName(input, n) : portName;
    s.port = jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                input ? JackPortIsInput : JackPortIsOutput, 0);
    if (s.port == nullptr) {
        if (s.ring != nullptr) jack_ringbuffer_free(s.ring);
        s.ring = nullptr;
        code = CheckGone() ? kMidiJackGone : kMidiSystemRefused;
        return -1;
    }
    s.inUse.store(true, std::memory_order_release);
    slotCount_.store(n + 1, std::memory_order_release);  // the process cycle sees it now
    return n;
}

MidiResultCode JackClient::Connect(int slot, const std::string& peer) {
    if (!Valid(slot)) return kMidiInvalidHandle;
    Slot& s = slots_[slot];
    {
        std::lock_guard<std::mutex> g(peerMutex_);
        s.peer = peer;
    }
    const std::string ours = jack_port_name(s.port);
    if (!s.input) s.awaitingConnection.store(true);
    const int rc = s.input ? jack_connect(client_, peer.c_str(), ours.c_str())
                           : jack_connect(client_, ours.c_str(), peer.c_str());
    if (rc != 0 && rc != EEXIST) {
        s.awaitingConnection.store(false);
        if (CheckGone()) return kMidiJackGone;
        // The port went away between the list and the open.
        return jack_port_by_name(client_, peer.c_str()) == nullptr ? kMidiBadDevice
                                                                   : kMidiSystemRefused;
    }
    // Live once a cycle that began after the connection was made has seen it.
    const uint64_t after = cycles_.load(std::memory_order_acquire) + 1;
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    while (s.seenConnectedIn.load(std::memory_order_acquire) < after + 1) {
        if (Gone()) return kMidiJackGone;
        // Go on: it may yet come, and an output keeps what is sent until it does.
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(200us);
    }
    return kMidiOk;
}

void JackClient::SetSink(int slot, JackInputSink* sink) {
    if (!Valid(slot)) return;
    {
        std::lock_guard<std::mutex> g(peerMutex_);  // no report in progress afterwards
        slots_[slot].sink.store(sink, std::memory_order_seq_cst);
    }
    if (sink == nullptr) WaitForCycleToEnd();
}

MidiResultCode JackClient::Write(int slot, const uint8_t* data, size_t size) {
    if (!Valid(slot)) return kMidiInvalidHandle;
    Slot& s = slots_[slot];
    if (size > kMaxMessageBytes) return kMidiTooLong;
    if (Gone()) return kMidiJackGone;
    if (s.peerGone.load(std::memory_order_acquire)) return kMidiPortGone;
    const uint32_t header = static_cast<uint32_t>(size);
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    while (jack_ringbuffer_write_space(s.ring) < sizeof header + size) {
        if (Gone()) return kMidiJackGone;
        if (std::chrono::steady_clock::now() > deadline) return kMidiNotReady;
        std::this_thread::sleep_for(200us);
    }
    // Two writes: the process cycle takes a message only once all of it is in.
    jack_ringbuffer_write(s.ring, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(s.ring, reinterpret_cast<const char*>(data), size);
    s.written.fetch_add(1, std::memory_order_release);
    return kMidiOk;
}

bool JackClient::StoppedUnheard(uint64_t& cycles, std::chrono::steady_clock::time_point& since) {
    const uint64_t now = cycles_.load(std::memory_order_acquire);
    if (now != cycles) {
        cycles = now;
        since = std::chrono::steady_clock::now();
        return false;
    }
    if (std::chrono::steady_clock::now() - since < kLiveWait) return false;
    since = std::chrono::steady_clock::now();
    return CheckGone();
}

void JackClient::Drain(int slot) {
    if (!Valid(slot)) return;
    Slot& s = slots_[slot];
    const auto deadline = std::chrono::steady_clock::now() + kSentWait;
    uint64_t cycles = cycles_.load(std::memory_order_acquire);
    auto since = std::chrono::steady_clock::now();
    while (s.taken.load(std::memory_order_acquire) < s.written.load(std::memory_order_acquire)) {
        if (Gone() || s.peerGone.load(std::memory_order_acquire) ||
            std::chrono::steady_clock::now() > deadline || StoppedUnheard(cycles, since))
            return;
        std::this_thread::sleep_for(200us);
    }
    // The cycle that took the last message has passed it on by the end of the
    // next one, even to a client that runs before ours in the graph.
    WaitCycles(1, kSentWait);
}

void JackClient::Release(int slot) {
    if (!Valid(slot)) return;
    Slot& s = slots_[slot];
    std::lock_guard<std::mutex> g(acquireMutex_);
    if (!Gone()) {
        jack_port_disconnect(client_, s.port);
        // The next user of the port waits for its own connection: the old one
        // must have left the graph first.
        const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
        const uint64_t after = cycles_.load(std::memory_order_acquire) + 1;
        while (!Gone() && std::chrono::steady_clock::now() < deadline &&
               (cycles_.load(std::memory_order_acquire) <= after ||
                s.connections.load(std::memory_order_relaxed) > 0))
            std::this_thread::sleep_for(200us);
    }
    s.inUse.store(false, std::memory_order_seq_cst);
    s.awaitingConnection.store(false);
    WaitForCycleToEnd();  // no cycle reads the ring beyond this point
    {
        std::lock_guard<std::mutex> p(peerMutex_);
        s.peer.clear();
    }
}

bool JackClient::PeerGone(int slot) const {
    return Valid(slot) && slots_[slot].peerGone.load(std::memory_order_acquire);
}

std::string JackClient::PeerName(int slot) const {
    if (!Valid(slot)) return {};
    std::lock_guard<std::mutex> g(peerMutex_);
    return slots_[slot].peer;
}
