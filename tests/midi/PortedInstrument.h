// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual instrument on a pair of virtual JACK ports of this process: what
// is sent to its input port reaches it, its replies leave through its output
// port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instrument/VirtualInstrument.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"

struct PortedInstrument {
    // `refused` is told why a reply could not be sent (null: the test sees a
    // reply that does not come).
    PortedInstrument(const std::string& name, InstrumentModel model,
                     std::function<void(const std::string&)> refused = nullptr)
        : instrument(std::make_shared<VirtualInstrument>(std::move(model))) {
        auto inst = instrument;
        ports = std::make_unique<RtMidiVirtualPorts>(
            name, [inst](const uint8_t* data, size_t size) { inst->Receive(data, size); });
        RtMidiVirtualPorts* out = ports.get();
        instrument->SetSender([out, refused](const std::vector<uint8_t>& message) {
            try {
                out->Send(message);
            } catch (const std::exception& e) {
                if (refused) refused(e.what());
            }
        });
    }
    ~PortedInstrument() {
        instrument->SetSender(nullptr);
        ports.reset();
    }
    PortedInstrument(const PortedInstrument&) = delete;
    PortedInstrument& operator=(const PortedInstrument&) = delete;

    std::shared_ptr<VirtualInstrument> instrument;
    std::unique_ptr<RtMidiVirtualPorts> ports;
};
