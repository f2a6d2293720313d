// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/PortWatch.h"

#include <map>

#include "midi/Backends.h"
#include "midi/PortsChanged.h"

// This is a multiset difference by counts. Each name in after adds one, and each name in before
// takes one away; a name driven below zero is reported gone. The same pass with the roles swapped
// reports what appeared. Example: before {A,A,B}, after {A,C}. The counts start as A1, C1; A goes
// to 0, the second A to -1 (A gone), and B to -1 (B gone). Then the counts are A2, B1, and C goes
// to -1 (C appeared).
std::vector<TPortChange> PortChanges(bool input, const std::vector<std::string>& before,
                                     const std::vector<std::string>& after) {
    std::map<std::string, int> count;
    for (const std::string& n : after) ++count[n];
    std::vector<TPortChange> changes;
    for (const std::string& n : before)
        if (--count[n] < 0) changes.push_back({input, false, n});
    count.clear();
    for (const std::string& n : before) ++count[n];
    for (const std::string& n : after)
        if (--count[n] < 0) changes.push_back({input, true, n});
    return changes;
}

TPortsChangedHint::TPortsChangedHint() : shared_(std::make_shared<Shared>()) {
    // The listener holds only a weak pointer, so it never keeps the shared state alive, and a call
    // that finds it expired does nothing.
    std::weak_ptr<Shared> weak = shared_;
    SetPortsChangedListener([weak] {
        if (std::shared_ptr<Shared> s = weak.lock()) {
            {
                std::lock_guard<std::mutex> g(s->mutex);
                // A counter rather than a flag: Take and Wait compare it with seen_, so several
                // notifications between two looks count as one change.
                ++s->count;
            }
            s->changed.notify_all();
        }
    });
}

// NotifyPortsChanged calls the listener under the same mutex, so once this returns, no call of
// this hint's listener is running.
TPortsChangedHint::~TPortsChangedHint() { SetPortsChangedListener(nullptr); }

bool TPortsChangedHint::Take() {
    std::lock_guard<std::mutex> g(shared_->mutex);
    const bool changed = shared_->count != seen_;
    seen_ = shared_->count;
    return changed;
}

void TPortsChangedHint::Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // The predicate covers spurious wakeups and a change counted before the wait began. seen_ is
    // updated whether the wait woke early or timed out.
    shared_->changed.wait_for(lock, limit, [&] { return shared_->count != seen_; });
    seen_ = shared_->count;
}

TPortWatch::TPortWatch(std::shared_ptr<PortService> lister) : lister_(std::move(lister)) {
    // The backend's own service is opened here rather than the shared MidiSystemService, so
    // looking at the ports never chooses the backend again. With no backend, lister_ stays null
    // and Poll reports nothing.
    if (!lister_) {
        // The backend's own service: the system is not probed at every look.
        const MidiBackend* backend = ChooseMidiBackend();
        if (backend) lister_ = backend->open();
    }
    if (lister_) {
        inputs_ = List(*lister_, true);
        outputs_ = List(*lister_, false);
    }
}

std::vector<std::string> TPortWatch::List(PortService& service, bool input) {
    std::vector<std::string> names;
    const uint32_t n = input ? service.InGetNumDevs() : service.OutGetNumDevs();
    for (uint32_t d = 0; d < n; ++d) {
        std::string name;
        const MidiResultCode rc =
            input ? service.InGetDevCaps(d, name) : service.OutGetDevCaps(d, name);
        // A device whose name cannot be read is skipped, so the list may be shorter than the
        // device count.
        if (rc == kMidiOk) names.push_back(name);
    }
    return names;
}

MidiResultCode TPortWatch::SystemGone() {
    return lister_ ? lister_->SystemGone() : kMidiOk;
}

std::string TPortWatch::ErrorText(MidiResultCode code) {
    std::string text;
    // Falls back to the standard texts when there is no lister or the lister lacks a text. For a
    // code neither knows, the result is empty.
    if (!lister_ || lister_->GetErrorText(code, text) != kMidiOk) StandardMidiErrorText(code, text);
    return text;
}

std::vector<TPortChange> TPortWatch::Poll() {
    // A gone system is not looked for again: a JACK client that tried would
    // be refused at every look (and libjack says so each time).
    if (!lister_ || SystemGone() != kMidiOk) return {};
    std::vector<std::string> inputs = List(*lister_, true);
    std::vector<std::string> outputs = List(*lister_, false);
    std::vector<TPortChange> changes = PortChanges(true, inputs_, inputs);
    // Input changes come first, then output changes. The new lists then become the baseline for
    // the next Poll.
    for (TPortChange& c : PortChanges(false, outputs_, outputs)) changes.push_back(std::move(c));
    inputs_ = std::move(inputs);
    outputs_ = std::move(outputs);
    return changes;
}
