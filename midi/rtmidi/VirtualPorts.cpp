// SPDX-License-Identifier: GPL-3.0-or-later
// RtMidiVirtualPorts: a virtual input and output of the MIDI system in use.
// What arrives at the virtual input takes the same road as the service's
// input: RtMidi's callback (on JACK: our process callback) copies it into a
// ring, a thread of the pair's own frames it and hands each complete message
// to the Receiver.  On JACK the pair is two clients of our own, "NAME In"
// and "NAME Out", each with one port "midi".
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "midi/Backends.h"
#include "midi/InputRing.h"
#include "midi/MidiFramer.h"
#include "midi/WakeEvent.h"
#include "midi/jack/Client.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/Enumeration.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "midi/rtmidi/SystemWatch.h"

namespace {

class MessagePump {
public:
    static constexpr size_t kRingBytes = 1u << 20;

    explicit MessagePump(RtMidiVirtualPorts::Receiver receiver)
        : receiver_(std::move(receiver)), ring_(kRingBytes), thread_([this] { Run(); }) {}
    ~MessagePump() { Stop(); }

    static void OnRtMidi(double, std::vector<unsigned char>* message, void* user) noexcept {
        if (!message || message->empty()) return;
        auto* pump = static_cast<MessagePump*>(user);
        if (pump->stopping_.load(std::memory_order_acquire)) return;
        pump->ring_.Push(message->data(), message->size());
        pump->wake_.Signal();
    }

    // JACK's process cycle: the messages of one cycle, then one wake-up.
    void Push(const uint8_t* data, size_t size) noexcept {
        if (stopping_.load(std::memory_order_acquire)) return;
        ring_.Push(data, size);
    }
    void Wake() noexcept { wake_.Signal(); }

    void Stop() {
        stopping_ = true;
        wake_.Signal();
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();
            else
                thread_.join();
        }
    }

private:
    void Run() {
        std::vector<uint8_t> record;
        std::vector<std::vector<uint8_t>> messages;
        while (!stopping_) {
            uint64_t lost = 0;
            if (!ring_.Pop(record, lost)) {
                wake_.Wait();
                continue;
            }
            if (lost > 0) {
                framer_.Reset();
                std::fprintf(stderr, "%s: %llu bytes of MIDI input were lost\n",
                             program_invocation_short_name, static_cast<unsigned long long>(lost));
            }
            messages.clear();
            framer_.Feed(record.data(), record.size(), [&](const uint8_t* m, size_t n, bool) {
                messages.emplace_back(m, m + n);
            });
            for (const auto& m : messages) {
                if (stopping_) return;
                try {
                    if (receiver_) receiver_(m.data(), m.size());
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "patchscribe: %s\n", e.what());
                } catch (...) {
                }
            }
        }
    }

    RtMidiVirtualPorts::Receiver receiver_;
    InputRing ring_;
    WakeEvent wake_;
    MidiFramer framer_;  // the pump's thread only
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The virtual input's events on JACK, into the pump.
class JackPumpFeed final : public JackInputSink {
public:
    explicit JackPumpFeed(MessagePump& pump) : pump_(pump) {}
    void Take(const uint8_t* data, size_t size) noexcept override {
        pump_.Push(data, size);
        pending_ = true;
    }
    void EndOfCycle() noexcept override {
        if (pending_) pump_.Wake();
        pending_ = false;
    }
    void Report(MidiResultCode, const std::string&) noexcept override {}

private:
    MessagePump& pump_;
    bool pending_ = false;
};

}  // namespace

struct RtMidiVirtualPorts::Impl {

    MidiSystem system = MidiSystem::kNone;
    std::string sendTo;
    std::string receiveFrom;
    std::string systemName;
    std::unique_ptr<SystemWatch> watch;
    ErrorTrap inTrap;
    ErrorTrap outTrap;
    std::unique_ptr<MessagePump> pump;
    std::unique_ptr<RtMidiIn> in;
    std::mutex sendMutex;
    std::unique_ptr<RtMidiOut> out;
    // On JACK: the two clients of the pair and the output's port slot; last,
    // so that they close first should the constructor fail.
    std::unique_ptr<JackPumpFeed> jackFeed;
    std::unique_ptr<JackClient> jackIn;
    std::unique_ptr<JackClient> jackOut;
    int jackOutSlot = -1;
    bool JackGone() const { return (jackIn && jackIn->Gone()) || (jackOut && jackOut->Gone()); }
};

RtMidiVirtualPorts::RtMidiVirtualPorts(const std::string& name, Receiver receiver)
    : impl_(std::make_unique<Impl>()) {
    Impl& p = *impl_;
    p.system = SystemNamed(DetectMidiSystem());
    if (p.system == MidiSystem::kNone) throw std::runtime_error(ErrorText(kMidiNoSystem));
    p.systemName = SystemName(p.system);
    const std::string inClient = name + " In";
    const std::string outClient = name + " Out";
    p.sendTo = inClient + ":midi";
    p.receiveFrom = outClient + ":midi";

    auto fail = [&](const std::string& what, MidiResultCode code) {
        throw std::runtime_error(what + ": " + ErrorText(code));
    };
    if (p.system == MidiSystem::kJack) {
        OpenOnJack(name, std::move(receiver));
        return;
    }
    p.watch = std::make_unique<SystemWatch>(p.system);
    if (p.watch->Gone()) throw std::runtime_error(ErrorText(p.watch->Code()));
    // JACK would rename a second client of the same name, and other programs
    // would then find the first one under our name: refuse instead.
    {
        ErrorTrap trap;
        std::unique_ptr<RtMidiOut> lister;
        std::vector<std::pair<std::string, unsigned>> ports;
        if (const MidiResultCode rc = MakeRt(p.system, OwnClientName("list"), trap, lister))
            fail("Unable to list the MIDI ports", rc);
        ListPorts(p.system, *lister, trap, ports);
        for (const auto& port : ports)
            if (port.first == p.sendTo)
                throw std::runtime_error("A MIDI port named '" + p.sendTo + "' exists already.");
    }
    p.pump = std::make_unique<MessagePump>(std::move(receiver));
    if (const MidiResultCode rc = MakeRt(p.system, inClient, p.inTrap, p.in))
        fail("Unable to open the virtual input '" + p.sendTo + "'", rc);
    if (const MidiResultCode rc = Guarded(p.inTrap, [&] {
            p.in->ignoreTypes(false, false, false);
            p.in->setCallback(&MessagePump::OnRtMidi, p.pump.get());
            p.in->openVirtualPort("midi");
        }))
        fail("Unable to open the virtual input '" + p.sendTo + "'", rc);
    if (const MidiResultCode rc = MakeRt(p.system, outClient, p.outTrap, p.out))
        fail("Unable to open the virtual output '" + p.receiveFrom + "'", rc);
    if (const MidiResultCode rc = Guarded(p.outTrap, [&] { p.out->openVirtualPort("midi"); }))
        fail("Unable to open the virtual output '" + p.receiveFrom + "'", rc);
}

void RtMidiVirtualPorts::OpenOnJack(const std::string& name, Receiver receiver) {
    Impl& p = *impl_;
    auto open = [&](const std::string& client, const std::string& port,
                    std::unique_ptr<JackClient>& c) {
        const MidiResultCode rc = JackClient::Open(client, c);
        if (rc == kMidiAllocated)
            throw std::runtime_error("A MIDI port named '" + port + "' exists already.");
        if (rc != kMidiOk) throw std::runtime_error(ErrorText(rc));
    };
    p.pump = std::make_unique<MessagePump>(std::move(receiver));
    p.jackFeed = std::make_unique<JackPumpFeed>(*p.pump);
    MidiResultCode rc = kMidiOk;
    open(name + " In", p.sendTo, p.jackIn);
    const int inSlot = p.jackIn->Acquire(true, "midi", rc);
    if (inSlot < 0) throw std::runtime_error("Unable to open the virtual input '" + p.sendTo + "': " + ErrorText(rc));
    p.jackIn->SetSink(inSlot, p.jackFeed.get());
    open(name + " Out", p.receiveFrom, p.jackOut);
    p.jackOutSlot = p.jackOut->Acquire(false, "midi", rc);
    if (p.jackOutSlot < 0)
        throw std::runtime_error("Unable to open the virtual output '" + p.receiveFrom + "': " + ErrorText(rc));
}

RtMidiVirtualPorts::~RtMidiVirtualPorts() {
    Impl& p = *impl_;
    if (p.jackIn || p.jackOut) {
        // The same order: the input's client closes (no event comes in after
        // its deactivation), then the pump, then the output after what the
        // Receiver sent has gone out.
        p.jackIn.reset();
        if (p.pump) p.pump->Stop();
        std::lock_guard<std::mutex> g(p.sendMutex);
        if (p.jackOut && p.jackOutSlot >= 0) p.jackOut->Drain(p.jackOutSlot);
        p.jackOut.reset();
        return;
    }
    // Input first, so nothing new arrives; then the pump, so no Receiver call
    // begins; the output last, since the Receiver may have been sending.
    Guarded(p.inTrap, [&] { p.in.reset(); });
    if (p.pump) p.pump->Stop();
    std::lock_guard<std::mutex> g(p.sendMutex);
    Guarded(p.outTrap, [&] { p.out.reset(); });
}

void RtMidiVirtualPorts::Send(const uint8_t* data, size_t size) {
    Impl& p = *impl_;
    if (size == 0) return;
    if (size > kMaxMessageBytes || size > MaxMessageBytes(p.system))
        throw std::runtime_error(ErrorText(kMidiTooLong));
    std::lock_guard<std::mutex> g(p.sendMutex);
    if (p.jackOut) {
        if (const MidiResultCode rc = p.jackOut->Write(p.jackOutSlot, data, size))
            throw std::runtime_error(ErrorText(p.jackOut->CheckGone() ? kMidiJackGone : rc));
        return;
    }
    if (!p.out) throw std::runtime_error(ErrorText(kMidiInvalidHandle));
    if (p.watch->Gone()) throw std::runtime_error(ErrorText(p.watch->Code()));
    if (const MidiResultCode rc = Guarded(p.outTrap, [&] { p.out->sendMessage(data, size); }))
        throw std::runtime_error(ErrorText(p.watch->CheckAfterFailure() ? p.watch->Code() : rc));
}

bool RtMidiVirtualPorts::SystemGone() const {
    if (impl_->jackIn || impl_->jackOut) return impl_->JackGone();
    return impl_->watch->Gone();
}

std::string RtMidiVirtualPorts::SystemGoneText() const {
    if (impl_->jackIn || impl_->jackOut) return ErrorText(kMidiJackGone);
    return ErrorText(impl_->watch->Code());
}

const std::string& RtMidiVirtualPorts::System() const {
    return impl_->systemName;
}
const std::string& RtMidiVirtualPorts::SendToName() const {
    return impl_->sendTo;
}
const std::string& RtMidiVirtualPorts::ReceiveFromName() const {
    return impl_->receiveFrom;
}
