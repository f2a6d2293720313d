// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Enumeration.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "midi/rtmidi/RtMidiService.h"

namespace {

// RtMidi's JACK output ring holds 16384 bytes, one of which stays free, and
// each message takes a 4-byte length in front of it.
constexpr size_t kJackMaxMessageBytes = 16384 - 1 - 4;
// ALSA's default output buffer is 16384 bytes; an event (its header and the
// SysEx bytes) must be shorter than that.
constexpr size_t kAlsaMaxMessageBytes = 16384 - 1 - sizeof(snd_seq_event_t);
// The error text of kMidiTooLong names both limits.
static_assert(kJackMaxMessageBytes == 16379 && kAlsaMaxMessageBytes == 16355);

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
void SilentJack(const char*) {}

std::mutex jackProbeMutex;
std::atomic<uint64_t> jackClientOpens{0};

}  // namespace

const char* SystemName(MidiSystem system) {
    switch (system) {
        case MidiSystem::kAlsa:
            return "alsa";
        case MidiSystem::kJack:
            return "jack";
        default:
            return "none";
    }
}

RtMidi::Api ApiOf(MidiSystem system) {
    return system == MidiSystem::kAlsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

size_t MaxMessageBytes(MidiSystem system) {
    if (system == MidiSystem::kJack) return kJackMaxMessageBytes;
    if (system == MidiSystem::kAlsa) return kAlsaMaxMessageBytes;
    return kMaxMessageBytes;
}

MidiResultCode GoneCode(MidiSystem system) {
    return system == MidiSystem::kAlsa ? kMidiAlsaGone : kMidiJackGone;
}

bool AlsaSequencerOpens() {
    // alsa-lib reports the missing /dev/snd/seq on stderr; this is a probe.
    snd_lib_error_set_handler(&SilentAlsaError);
    snd_seq_t* seq = nullptr;
    const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (rc >= 0 && seq) snd_seq_close(seq);
    snd_lib_error_set_handler(nullptr);
    return rc >= 0;
}

jack_client_t* OpenJackClient(const std::string& name, int options, int* status) {
    // Counted before the open: a client that learns of a stop while this open
    // runs takes it for one that may already have freed it.
    jackClientOpens.fetch_add(1, std::memory_order_seq_cst);
    jack_status_t code{};
    jack_client_t* client =
        jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &code);
    if (status != nullptr) *status = static_cast<int>(code);
    return client;
}

uint64_t JackClientOpens() { return jackClientOpens.load(std::memory_order_seq_cst); }

bool JackServerRuns() {
    // libjack reports a missing server on stderr; this is a probe.
    std::lock_guard<std::mutex> g(jackProbeMutex);
    void (*oldError)(const char*) = jack_error_callback;
    void (*oldInfo)(const char*) = jack_info_callback;
    jack_set_error_function(&SilentJack);
    jack_set_info_function(&SilentJack);
    const std::string name = "patchscribe-" + std::to_string(getpid()) + "-probe";
    jack_client_t* client = OpenJackClient(name, JackNoStartServer, nullptr);
    if (client) jack_client_close(client);
    jack_set_error_function(oldError);
    jack_set_info_function(oldInfo);
    return client != nullptr;
}

MidiSystem SystemNamed(const std::string& name) {
    if (name == SystemName(MidiSystem::kAlsa)) return MidiSystem::kAlsa;
    if (name == SystemName(MidiSystem::kJack)) return MidiSystem::kJack;
    return MidiSystem::kNone;
}

std::string OwnClientName(const std::string& what) {
    static std::atomic<unsigned> counter{0};
    return "patchscribe-" + std::to_string(getpid()) + "-" + what + "-" +
           std::to_string(counter.fetch_add(1) + 1);
}

bool IsConnectionPortOfPatchscribe(const std::string& name) {
    static const std::string prefix = "patchscribe-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t i = prefix.size();
    const size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > digits && i < name.size() && name[i] == '-';
}

std::string ListedName(MidiSystem system, const std::string& rtName) {
    return system == MidiSystem::kAlsa ? StripAlsaPortNumbers(rtName) : rtName;
}

// ---- public functions of RtMidiService.h ------------------------------------

std::string StripAlsaPortNumbers(const std::string& name) {
    // " CLIENT:PORT" at the end: a blank, digits, a colon, digits.
    size_t i = name.size();
    const size_t portEnd = i;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    if (i == portEnd || i == 0 || name[i - 1] != ':') return name;
    --i;
    const size_t clientEnd = i;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    if (i == clientEnd || i == 0 || name[i - 1] != ' ') return name;
    return name.substr(0, i - 1);
}
