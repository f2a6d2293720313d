// SPDX-License-Identifier: GPL-3.0-or-later
// harvest --record FILE.syx: every SysEx block the input delivers during a
// run, in arrival order, written as one .syx file (the bytes of the blocks
// one after the other), the form that --replay reads back.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/OutputFile.h"
#include "midi/ReplyRouter.h"

class SysExRecorder {
public:
    // Creates the output at once, so that a file that cannot be written
    // fails before the run (std::runtime_error "Unable to write to ...").
    explicit SysExRecorder(const std::string& path);

    // Records every block the router delivers from now on (before anyone
    // else sees it).  Set up before the input opens; the recording runs on
    // the MIDI callback thread.
    void Listen(TReplyRouter& router);

    // Writes what was recorded (nothing recorded gives an empty file).  Call
    // once the input is closed, whatever way the run ended.  Throws
    // std::runtime_error "Unable to write to ...".
    // stop: as OutputFile::Commit takes it.
    void Commit(const std::function<bool()>& stop = {});

    const std::string& Name() const { return file_.Name(); }
    size_t Blocks() const;

private:
    void Add(const uint8_t* data, size_t size);

    OutputFile file_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    size_t blocks_ = 0;
};
