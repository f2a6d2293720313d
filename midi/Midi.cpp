// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/Midi.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

std::string Format(const char* fmt, const char* s, int d) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, s, d);
    return buf;
}

// The process-wide sets.  The pointers are atomic because the input callback
// reaches the input set from the service's thread.
std::mutex setsMutex;
std::atomic<TMidiInput*> inputSet{nullptr};
std::atomic<TMidiOutput*> outputSet{nullptr};
// The service each set was created over: it stays alive as long as the set.
std::shared_ptr<PortService> inputService;
std::shared_ptr<PortService> outputService;

// Callbacks running now; FreeMidiDevices waits for them before it frees the
// input set.  depth: this thread's own callbacks (a handler may free the sets).
std::atomic<int> callbacksInFlight{0};
thread_local int callbackDepth = 0;

std::mutex sinkMutex;
MidiCallbackErrorSink callbackErrorSink;

std::atomic<bool> systemGone{false};

void ReportCallbackError(const std::string& message) {
    MidiCallbackErrorSink sink;
    {
        std::lock_guard<std::mutex> g(sinkMutex);
        sink = callbackErrorSink;
    }
    if (sink) {
        try {
            sink(message);
            return;
        } catch (...) {
            // A sink that fails itself falls back to stderr below.
        }
    }
    std::cerr << "MIDI input: " << message << std::endl;
}

// A device's name as the service reports it, up to the first NUL.  Not cut to
// a length: names of ALSA and JACK ports ("client:port") are often longer than
// a classic capabilities record holds, and cutting them would merge ports.
std::string DeviceName(std::string name) {
    if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    return name;
}

// value(c): the position of c in "123456789ABCDEF", 0 for any other character.
uint8_t HexValue(char c) {
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

}  // namespace

EListError::EListError(int index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}

TSysExData::TSysExData() : Buffer(std::make_unique<std::array<uint8_t, kBufferSize>>()) {
    Header.lpData = Buffer->data();
    Header.dwBufferLength = kBufferSize;
}

// ---- TDeviceList -------------------------------------------------------------
// Handles are stored by the opening thread and read by the service's callback
// thread, so every access to one is atomic.

const std::string& TDeviceList::Strings(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return names_[static_cast<size_t>(index)];
}

MidiHandle TDeviceList::Objects(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return std::atomic_ref<MidiHandle>(
               const_cast<MidiHandle&>(handles_[static_cast<size_t>(index)]))
        .load(std::memory_order_acquire);
}

void TDeviceList::SetObject(int index, MidiHandle handle) {
    if (index < 0 || index >= Count()) throw EListError(index);
    std::atomic_ref<MidiHandle>(handles_[static_cast<size_t>(index)])
        .store(handle, std::memory_order_release);
}

TDeviceList::TDeviceList() {
    names_.reserve(kMaxDevices);
    handles_.reserve(kMaxDevices);
    present_.reserve(kMaxDevices);
}

void TDeviceList::Add(const std::string& name) {
    const int n = Count();
    if (n >= kMaxDevices)
        throw EMidiError("The MIDI system lists more than " + std::to_string(kMaxDevices) +
                         " ports; restart the program to see the latest.");
    names_.push_back(name);
    handles_.push_back(nullptr);
    present_.push_back(1);
    count_.store(n + 1, std::memory_order_release);
}

std::vector<std::string> TDeviceList::Names() const {
    return std::vector<std::string>(names_.begin(), names_.begin() + Count());
}

int TDeviceList::IndexOf(const std::string& name) const {
    const int count = Count();
    for (int i = 0; i < count; ++i)
        if (names_[static_cast<size_t>(i)] == name) return i;
    return -1;
}

bool TDeviceList::Present(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(present_[static_cast<size_t>(index)]))
               .load(std::memory_order_acquire) != 0;
}

void TDeviceList::SetPresent(int index, bool present) {
    if (index < 0 || index >= Count()) throw EListError(index);
    std::atomic_ref<uint8_t>(present_[static_cast<size_t>(index)])
        .store(present ? 1 : 0, std::memory_order_release);
}

// ---- TMidiDevices ------------------------------------------------------------

void TMidiDevices::CloseAll() {
    for (int i = 0; i < Devices.Count(); ++i) Close(i);
}

MidiHandle TMidiDevices::GetHandle(int index) {
    if (index < 0 || index > Devices.Count() - 1)
        throw EMidiError(Format("%s: Device index out of bounds! (%d)", ClassName(), index));
    return Devices.Objects(index);
}

bool TMidiDevices::Relist() {
    std::lock_guard<std::mutex> one(openClose_);
    const std::vector<std::string> listed = ListService();
    // Each listed name goes to the first device of that name not yet taken
    // (names may repeat), else to a new device at the end.
    const int known = Devices.Count();
    std::vector<uint32_t> numbers(static_cast<size_t>(known), kAbsent);
    bool changed = false;
    for (uint32_t d = 0; d < listed.size(); ++d) {
        int found = -1;
        for (int i = 0; i < known && found < 0; ++i)
            if (numbers[static_cast<size_t>(i)] == kAbsent && Devices.Strings(i) == listed[d])
                found = i;
        if (found >= 0) {
            numbers[static_cast<size_t>(found)] = d;
            continue;
        }
        AddDevice(listed[d]);
        numbers.push_back(d);
        changed = true;
    }
    for (int i = 0; i < Devices.Count(); ++i) {
        const bool present = numbers[static_cast<size_t>(i)] != kAbsent;
        if (i < known && present != Devices.Present(i)) changed = true;
        Devices.SetPresent(i, present);
    }
    serviceNumbers_ = std::move(numbers);
    return changed;
}

std::vector<std::string> TMidiDevices::ListService() {
    const bool input = ListsInputs();
    std::vector<std::string> names;
    const uint32_t n = input ? service_.InGetNumDevs() : service_.OutGetNumDevs();
    for (uint32_t d = 0; d < n; ++d) {
        std::string name;
        SetMidiResult(input ? service_.InGetDevCaps(d, name) : service_.OutGetDevCaps(d, name));
        names.push_back(DeviceName(name));
    }
    return names;
}

uint32_t TMidiDevices::ServiceNumber(int index) const {
    const uint32_t number = index >= 0 && static_cast<size_t>(index) < serviceNumbers_.size()
                                ? serviceNumbers_[static_cast<size_t>(index)]
                                : static_cast<uint32_t>(index);
    if (number == kAbsent)
        throw EMidiError(PortGoneText(Devices.Strings(index)));
    return number;
}

void TMidiDevices::SetMidiResult(uint32_t code) {
    // Written from the caller's thread and from the callback thread.
    std::atomic_ref<uint32_t>(MidiResult).store(code, std::memory_order_relaxed);
    if (code == 0) return;
    std::string text;
    if (IsMidiSystemGone(code)) systemGone = true;
    if (service_.GetErrorText(code, text) != 0) return;  // no text: only recorded
    if (text.size() > 127) text.resize(127);
    if (IsMidiSystemGone(code)) throw EMidiSystemGone(text);
    throw EMidiError(text);
}

// ---- TMidiInput --------------------------------------------------------------

TMidiInput::TMidiInput(PortService& service) : TMidiDevices(service) {
    for (const std::string& name : ListService()) AddDevice(name);
}

void TMidiInput::AddDevice(const std::string& name) {
    if (SysExBuffers.capacity() < TDeviceList::kMaxDevices)
        SysExBuffers.reserve(TDeviceList::kMaxDevices);  // never moves afterwards
    if (Devices.Count() >= TDeviceList::kMaxDevices) Devices.Add(name);  // raises the error
    SysExBuffers.push_back(std::make_unique<TSysExData>());  // before the device is seen
    Devices.Add(name);
}


// The service must not keep a receive buffer that goes with the set: a device
// still open is closed first.  The owner normally has closed them all.
TMidiInput::~TMidiInput() {
    for (int i = 0; i < Devices.Count(); ++i) {
        if (Devices.Objects(i) == nullptr) continue;
        try {
            Close(i);
        } catch (const std::exception& e) {
            std::cerr << "Closing MIDI input " << i << ": " << e.what() << std::endl;
        }
    }
}

void TMidiInput::Open(int index) {
    std::lock_guard<std::mutex> one(openClose_);
    if (GetHandle(index) != nullptr) return;
    MidiHandle handle = nullptr;
    const uint32_t code = service_.InOpen(&handle, ServiceNumber(index), &MidiInCallbackProc,
                                          static_cast<uintptr_t>(index));
    SetMidiResult(code);
    // A failure without a text leaves whatever the service returned; a null
    // handle is stored as it is, so the device stays closed.
    Devices.SetObject(index, handle);
    if (handle == nullptr) return;
    TSysExData& data = *SysExBuffers[static_cast<size_t>(index)];
    std::atomic_ref<uint32_t>(data.Header.dwFlags).store(0, std::memory_order_release);
    SetMidiResult(service_.InPrepareHeader(handle, &data.Header));
    SetMidiResult(service_.InAddBuffer(handle, &data.Header));
    SetMidiResult(service_.InStart(handle));
}

void TMidiInput::Close(int index) {
    std::lock_guard<std::mutex> one(openClose_);
    if (GetHandle(index) == nullptr) return;
    TSysExData& data = *SysExBuffers[static_cast<size_t>(index)];
    struct ClosingMark {
        TSysExData& data;
        explicit ClosingMark(TSysExData& d) : data(d) {
            // Waits for a re-queue in progress on the callback thread: after
            // this, the reset below gets back every buffer the service holds.
            std::lock_guard<std::mutex> g(data.RequeueMutex);
            data.Closing = true;
        }
        ~ClosingMark() { data.Closing = false; }
    } mark(data);
    SetMidiResult(service_.InStop(GetHandle(index)));
    SetMidiResult(service_.InReset(GetHandle(index)));
    SetMidiResult(service_.InUnprepareHeader(GetHandle(index), &data.Header));
    SetMidiResult(service_.InClose(GetHandle(index)));
    Devices.SetObject(index, nullptr);
}

void TMidiInput::DoSysExData(int index) {
    DoSysExData(index, nullptr);
}

void TMidiInput::DoSysExData(int index, MidiHandle from) {
    if (index < 0 || index >= Devices.Count())
        throw EMidiError(Format("%s: Device index out of bounds! (%d)", ClassName(), index));
    TSysExData& data = *SysExBuffers[static_cast<size_t>(index)];
    const uint32_t n =
        std::atomic_ref<uint32_t>(data.Header.dwBytesRecorded).load(std::memory_order_acquire);
    if (n == 0) return;
    data.Stream.Write(data.Buffer->data(), n);
    // A handler's exception is passed on only after the stream has been
    // emptied and the buffer queued again, so the port keeps receiving.
    std::exception_ptr handlerError;
    // The service may change other bits of the flags meanwhile (a closing
    // thread unprepares the header): read them atomically.
    const uint32_t flags =
        std::atomic_ref<uint32_t>(data.Header.dwFlags).load(std::memory_order_acquire);
    if (flags & kMhdrDone) {
        data.Stream.SetPosition(0);
        if (OnSysExData) {
            try {
                OnSysExData(index, data.Stream);
            } catch (...) {
                handlerError = std::current_exception();
            }
        }
        data.Stream.Clear();
    }
    std::atomic_ref<uint32_t>(data.Header.dwBytesRecorded).store(0, std::memory_order_release);
    // Close may run on another thread meanwhile.  A device being closed, or
    // closed (and maybe opened again, with a buffer of its own queued), gets
    // no buffer queued again; a queueing step that fails because the close
    // got there first is no error.
    auto closedMeanwhile = [&](MidiHandle used) {
        return data.Closing.load() || Devices.Objects(index) != used;
    };
    std::lock_guard<std::mutex> requeue(data.RequeueMutex);
    for (int step = 0; step < 2; ++step) {
        MidiHandle handle = GetHandle(index);
        if (handle == nullptr || data.Closing.load() || (from != nullptr && handle != from)) break;
        const uint32_t code = step == 0 ? service_.InPrepareHeader(handle, &data.Header)
                                        : service_.InAddBuffer(handle, &data.Header);
        if (code != 0 && closedMeanwhile(handle)) break;
        SetMidiResult(code);
    }
    if (handlerError) std::rethrow_exception(handlerError);
}

// ---- TMidiOutput -------------------------------------------------------------

TMidiOutput::TMidiOutput(PortService& service) : TMidiDevices(service) {
    for (const std::string& name : ListService()) Devices.Add(name);
}


void TMidiOutput::Open(int index) {
    std::lock_guard<std::mutex> one(openClose_);
    if (GetHandle(index) != nullptr) return;
    MidiHandle handle = nullptr;
    SetMidiResult(service_.OutOpen(&handle, ServiceNumber(index)));
    Devices.SetObject(index, handle);
}

void TMidiOutput::Close(int index) {
    std::lock_guard<std::mutex> one(openClose_);
    if (GetHandle(index) == nullptr) return;
    SetMidiResult(service_.OutClose(GetHandle(index)));
    Devices.SetObject(index, nullptr);
}

void TMidiOutput::Send(int index, uint8_t status, uint8_t data1, uint8_t data2) {
    if (Devices.Objects(index) == nullptr) Open(index);
    const uint32_t message = static_cast<uint32_t>(status) + static_cast<uint32_t>(data1) * 256u +
                             static_cast<uint32_t>(data2) * 65536u;
    SetMidiResult(service_.OutShortMsg(GetHandle(index), message));
}

void TMidiOutput::SendSysEx(int index, const std::string& text) {
    if (!IsSysExHexText(text) || text.empty()) return;
    TMemoryStream stream;
    StrToSysExStream(text, stream);
    SendSysEx(index, stream);
}

void TMidiOutput::SendSysEx(int index, TMemoryStream& stream) {
    MidiHdr header{};
    stream.SetPosition(0);
    header.lpData = stream.Memory();
    header.dwBufferLength = static_cast<uint32_t>(stream.Size());
    header.dwFlags = 0;
    header.dwBytesRecorded = 0;
    SetMidiResult(service_.OutPrepareHeader(GetHandle(index), &header));
    SetMidiResult(service_.OutLongMsg(GetHandle(index), &header));
    SetMidiResult(service_.OutUnprepareHeader(GetHandle(index), &header));
}

// ---- module ------------------------------------------------------------------

namespace {

// The set in `slot`, made over the current port service at its first use
// (the service is kept in `service` as long as the set lives).
template <class Set>
Set& SetOnFirstUse(std::atomic<Set*>& slot, std::shared_ptr<PortService>& service) {
    if (Set* set = slot.load(std::memory_order_acquire)) return *set;
    std::lock_guard<std::mutex> g(setsMutex);
    if (Set* set = slot.load(std::memory_order_acquire)) return *set;
    // A failing enumeration throws out of here and stores nothing.
    auto current = CurrentPortServicePtr();
    auto set = std::make_unique<Set>(*current);
    service = std::move(current);
    slot.store(set.get(), std::memory_order_release);
    return *set.release();
}

}  // namespace

TMidiInput& MidiInput() {
    return SetOnFirstUse(inputSet, inputService);
}

TMidiOutput& MidiOutput() {
    return SetOnFirstUse(outputSet, outputService);
}

void FreeMidiDevices() {
    std::lock_guard<std::mutex> g(setsMutex);
    TMidiInput* in = inputSet.exchange(nullptr);
    // A callback that found the set before it was taken away finishes first.
    while (callbacksInFlight.load() > callbackDepth) std::this_thread::yield();
    delete in;
    inputService.reset();
    delete outputSet.exchange(nullptr);
    outputService.reset();
    systemGone = false;
}

bool MidiSystemHasGone() {
    return systemGone.load();
}

uint64_t MidiLateCycles() {
    return CurrentPortService().LateCycles();
}

void SetMidiCallbackErrorSink(MidiCallbackErrorSink sink) {
    std::lock_guard<std::mutex> g(sinkMutex);
    callbackErrorSink = std::move(sink);
}

void MidiInCallbackProc(MidiHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                        uintptr_t) {
    struct InFlight {
        InFlight() {
            ++callbacksInFlight;
            ++callbackDepth;
        }
        ~InFlight() {
            --callbackDepth;
            --callbacksInFlight;
        }
    } inFlight;
    // The callback belongs to a device of the existing input set: once the
    // set is freed, a late callback is ignored rather than creating a new one.
    TMidiInput* set = inputSet.load();
    if (set == nullptr) return;
    try {
        switch (message) {
            case kMimData: {
                if (set->OnMidiInput)
                    set->OnMidiInput(static_cast<int32_t>(instance),
                                     static_cast<uint8_t>(param1 & 0xFF),
                                     static_cast<uint8_t>((param1 >> 8) & 0xFF),
                                     static_cast<uint8_t>((param1 >> 16) & 0xFF));
                break;
            }
            case kMimLongData:
                set->DoSysExData(static_cast<int>(instance), handle);
                break;
            case kMimError:
                // The service's report about the device (the MIDI system has
                // gone away): raised through the result rule.
                set->SetMidiResult(static_cast<uint32_t>(param1));
                break;
            case kMimInputLost:
                throw EMidiError(std::to_string(param1) +
                                 " bytes of MIDI input were lost: they arrived faster than "
                                 "the program could take them.");
            case kMimInputTooLarge:
                throw EMidiError("A SysEx message of " + std::to_string(param1) +
                                 " bytes was dropped: it is larger than the " +
                                 std::to_string(kMaxInputMessage) +
                                 " bytes that the program takes in one message.");
            default:
                break;
        }
    } catch (const std::exception& e) {
        ReportCallbackError(e.what());
    } catch (...) {
        ReportCallbackError("Unknown error in the MIDI input handler");
    }
}

// ---- SysEx hex text ------------------------------------------------------------

bool IsSysExHexText(const std::string& text) {
    static constexpr char kAllowed[] = "0123456789ABCDEF ";
    for (char c : text) {
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (std::char_traits<char>::find(kAllowed, sizeof kAllowed - 1, upper) == nullptr)
            return false;
    }
    return true;
}

void StrToSysExStream(const std::string& text, TMemoryStream& stream) {
    std::string t;
    t.reserve(text.size());
    for (char c : text) {
        if (c == ' ') continue;
        t.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    const size_t n = t.size() / 2;
    stream.SetSize(n);
    stream.SetPosition(0);
    uint8_t* out = stream.Memory();
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(16 * HexValue(t[2 * i]) + HexValue(t[2 * i + 1]));
}

std::string SysExStreamToStr(TMemoryStream& stream) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string result;
    stream.SetPosition(0);
    result.reserve(stream.Size() * 3);
    const uint8_t* p = stream.Memory();
    for (size_t i = 0; i < stream.Size(); ++i) {
        result.push_back(kDigits[p[i] >> 4]);
        result.push_back(kDigits[p[i] & 0x0F]);
        result.push_back(' ');
    }
    return result;
}
