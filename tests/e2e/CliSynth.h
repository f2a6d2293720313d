// SPDX-License-Identifier: GPL-3.0-or-later
// `patchscribe-cli synth`: the instrument on virtual ports of its own, on the
// MIDI system its environment chooses.  It prints the names of its ports as
// "send-to\tNAME" (where a harvest sends) and "receive-from\tNAME" (where a
// harvest listens) lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "CommandRun.h"

// The rest of the line that starts with `key` in the text ("" when none).
inline std::string ValueAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    const size_t nl = text.find('\n', from);
    return nl == std::string::npos ? std::string() : text.substr(from, nl - from);
}

// Starts the command (`patchscribe-cli synth ...`) into `synth` and reads the
// names of its two ports; fails with what it wrote when they do not come.
inline ::testing::AssertionResult StartCliSynth(const CommandSpec& spec,
                                                std::unique_ptr<RunningCommand>& synth,
                                                std::string& sendTo, std::string& receiveFrom) {
    using namespace std::chrono_literals;
    synth = std::make_unique<RunningCommand>(spec);
    if (!synth->WaitForOut("receive-from\t", 20s))
        return ::testing::AssertionFailure() << "no ports within 20 s: " << synth->SoFar().err;
    if (!synth->WaitForOut("\n", 5s))
        return ::testing::AssertionFailure() << "no line end: " << synth->SoFar().out;
    const std::string& out = synth->SoFar().out;
    sendTo = ValueAfter(out, "send-to\t");
    receiveFrom = ValueAfter(out, "receive-from\t");
    if (sendTo.empty() || receiveFrom.empty())
        return ::testing::AssertionFailure() << "a port name is missing: " << out;
    return ::testing::AssertionSuccess();
}
