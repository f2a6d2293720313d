// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI layer: one process-wide input device set and one output device set,
// addressed by position, over the current PortService.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/MemoryStream.h"
#include "midi/PortService.h"

// An error the MIDI layer raises: a service error text, or an index error.
class EMidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service's error when the MIDI system in use has gone away (the JACK
// server stopped, the ALSA sequencer vanished); its text names the system.
class EMidiSystemGone : public EMidiError {
public:
    using EMidiError::EMidiError;
};

// A string list's index error: "List index out of bounds (%d)".
class EListError : public std::runtime_error {
public:
    explicit EListError(int index);
};

// One received short message.
using TOnMidiInData = std::function<void(int32_t aDeviceIndex, uint8_t aStatus, uint8_t aData1,
                                         uint8_t aData2)>;
// One received SysEx delivery; the stream belongs to the input set and is
// emptied as soon as the handler returns.
using TOnSysExData = std::function<void(int32_t aDeviceIndex, TMemoryStream& aStream)>;

// Receive buffer of one input device.
struct TSysExData {
    static constexpr uint32_t kBufferSize = 65536;
    TSysExData();
    TSysExData(const TSysExData&) = delete;
    TSysExData& operator=(const TSysExData&) = delete;

    TMemoryStream Stream;
    MidiHdr Header;
    std::unique_ptr<std::array<uint8_t, kBufferSize>> Buffer;
    // Set while Close runs for the device: a buffer returned meanwhile is not
    // queued again.  Set, and the re-queue steps run, under RequeueMutex, so
    // a re-queue is either over before Close stops the device or not done.
    std::atomic<bool> Closing{false};
    std::mutex RequeueMutex;
};

// The device names in device-number order, each with its open handle.  A
// device keeps its number for the list's life: a port that appears later is
// added at the end (Relist), one that goes away stays, marked absent.  The
// storage never moves, so the service's callback thread may read a handle
// while the list grows.
class TDeviceList {
public:
    static constexpr int kMaxDevices = 1024;
    TDeviceList();
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    int Count() const { return count_.load(std::memory_order_acquire); }
    // The name at index; EListError outside the list.
    const std::string& Strings(int index) const;
    // The handle at index; EListError outside the list.
    MidiHandle Objects(int index) const;
    void SetObject(int index, MidiHandle handle);
    // Adds a device at the end; EMidiError beyond kMaxDevices.
    void Add(const std::string& name);
    std::vector<std::string> Names() const;
    // The index of the first device named `name`; -1 when none is.
    int IndexOf(const std::string& name) const;
    // False while the MIDI system does not list the device (it went away).
    bool Present(int index) const;
    void SetPresent(int index, bool present);

private:
    std::vector<std::string> names_;  // capacity kMaxDevices: never reallocated
    std::vector<MidiHandle> handles_;
    std::vector<uint8_t> present_;
    std::atomic<int> count_{0};
};

class TMidiDevices {
public:
    virtual ~TMidiDevices() = default;
    TMidiDevices(const TMidiDevices&) = delete;
    TMidiDevices& operator=(const TMidiDevices&) = delete;

    TDeviceList Devices;
    uint32_t MidiResult = 0;

    virtual void Open(int index) = 0;
    virtual void Close(int index) = 0;
    void CloseAll();
    // Lists the service's ports again: a device found by name keeps its
    // number, a new port is added at the end, a device no longer listed is
    // marked absent (an open one stays open; its calls fail as the service
    // says, and opening an absent one raises "The MIDI port ... has gone
    // away").  True when something changed.  For front ends that follow the
    // MIDI system; any thread but the callback's.
    bool Relist();
    MidiHandle GetHandle(int index);
    void SetMidiResult(uint32_t code);
    virtual const char* ClassName() const = 0;

protected:
    explicit TMidiDevices(PortService& service) : service_(service) {}
    // The service's number of device `index` now; raises the gone error when
    // it is absent.  Under openClose_.
    uint32_t ServiceNumber(int index) const;
    // The names the service lists now, and the hook that adds a device.
    std::vector<std::string> ListService();
    virtual bool ListsInputs() const = 0;
    virtual void AddDevice(const std::string& name) { Devices.Add(name); }
    PortService& service_;
    // The service's device number of each device (kAbsent: not listed).
    static constexpr uint32_t kAbsent = ~0u;
    std::vector<uint32_t> serviceNumbers_;  // under openClose_
    // Held by Open and Close: a device is opened once however many threads
    // find it closed (a step sending while the user picks the port).
    std::mutex openClose_;
};

class TMidiInput : public TMidiDevices {
public:
    explicit TMidiInput(PortService& service);
    ~TMidiInput() override;

    TOnMidiInData OnMidiInput;
    TOnSysExData OnSysExData;
    std::vector<std::unique_ptr<TSysExData>> SysExBuffers;

    void Open(int index) override;
    void Close(int index) override;
    void DoSysExData(int index);
    // The same for a buffer the service returned for `from`, the handle it
    // was queued on: once the device has been closed (and maybe opened
    // again), that buffer is not queued again.
    void DoSysExData(int index, MidiHandle from);
    const char* ClassName() const override { return "TMidiInput"; }

private:
    bool ListsInputs() const override { return true; }
    void AddDevice(const std::string& name) override;
};

class TMidiOutput : public TMidiDevices {
public:
    explicit TMidiOutput(PortService& service);

    void Open(int index) override;
    void Close(int index) override;
    void Send(int index, uint8_t status, uint8_t data1, uint8_t data2);
    void SendSysEx(int index, const std::string& text);
    void SendSysEx(int index, TMemoryStream& stream);
    const char* ClassName() const override { return "TMidiOutput"; }

private:
    bool ListsInputs() const override { return false; }
};

// The process-wide sets, created on first use over CurrentPortService().
TMidiInput& MidiInput();
TMidiOutput& MidiOutput();
// Module finalisation: frees the input set, then the output set.  The next
// MidiInput()/MidiOutput() creates them again (tests and a clean exit use it).
void FreeMidiDevices();

// True once a service call has failed because the MIDI system went away.
// FreeMidiDevices clears it.
bool MidiSystemHasGone();

// The current port service's LateCycles: how often the MIDI system has run a
// cycle late for this program, or without it (events may have been lost).
uint64_t MidiLateCycles();

// The service's input callback: reaches the input set through MidiInput().
// Never lets an exception out; a failure is passed to the error sink.
void MidiInCallbackProc(MidiHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                        uintptr_t param2);

// Where errors raised on the callback thread (re-queue failures, a handler's
// exception) go.  Unset: written to stderr.  Called on the callback thread.
using MidiCallbackErrorSink = std::function<void(const std::string& message)>;
void SetMidiCallbackErrorSink(MidiCallbackErrorSink sink);

// SysEx hex text <-> bytes.
// True when text holds only hex digits (either case) and blanks: the check
// SendSysEx(index, text) makes before it sends anything.  The empty text passes.
bool IsSysExHexText(const std::string& text);
void StrToSysExStream(const std::string& text, TMemoryStream& stream);
std::string SysExStreamToStr(TMemoryStream& stream);
