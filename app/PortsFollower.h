// SPDX-License-Identifier: GPL-3.0-or-later
// The window's port lists follow the MIDI system.  A timer on the GUI
// thread lists the device sets again (TMidiDevices::Relist) when the system
// says its ports changed (JACK's port registration and rename callbacks);
// a system that cannot say so (PortService::TellsOfPortChanges: the ALSA
// sequencer through RtMidi, no system yet) is listed again every 750 ms, so
// that a change shows within a second.  Not while the MIDI system has gone
// (MidiSystemHasGone).
#pragma once

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "midi/PortWatch.h"

class QListWidget;
class TDeviceList;

class TPortsFollower : public QObject {
    Q_OBJECT
public:
    explicit TPortsFollower(QObject* parent = nullptr);
    void Start();
    void Stop();

signals:
    // The device sets were listed again and something changed (on the GUI
    // thread).  `error`: listing failed; the follower has stopped.
    void changed();
    void failed(const std::string& error);

private:
    void Look();

    QTimer timer_;
    TPortsChangedHint hint_;
    int quietTicks_ = 0;
};

// Shows `devices` in `list` (one entry per device, in device order): new
// devices are added at the end, a device the system no longer lists shows
// as "NAME (gone)", greyed; the selection stays where it is.
void ShowDevices(QListWidget& list, const TDeviceList& devices);
