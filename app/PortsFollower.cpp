// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PortsFollower.h"

#include <QListWidget>
#include <exception>

#include "app/QtText.h"
#include "midi/Midi.h"
#include "midi/PortService.h"

namespace {
constexpr int kTickMs = 250;
constexpr int kTicksWithoutWord = 3;  // the look every 750 ms
}  // namespace

TPortsFollower::TPortsFollower(QObject* parent) : QObject(parent) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
}

void TPortsFollower::Start() {
    quietTicks_ = 0;
    timer_.start();
}

void TPortsFollower::Stop() {
    timer_.stop();
}

void TPortsFollower::Look() {
    if (!hint_.Take()) {
        // No word: a system that tells has nothing new; one that cannot
        // tell is looked at every kTicksWithoutWord ticks.
        if (CurrentPortService().TellsOfPortChanges()) {
            quietTicks_ = 0;
            return;
        }
        if (++quietTicks_ < kTicksWithoutWord) return;
    }
    quietTicks_ = 0;
    // Once the MIDI system has gone, the ports in use stay on it until the
    // user chooses again: no look meanwhile (under JACK a look would try a
    // new client, and libjack clears the gone client's state when that
    // fails, which its close later trips over).
    if (MidiSystemHasGone()) return;
    bool anyChange = false;
    try {
        anyChange = MidiInput().Relist();
        anyChange = MidiOutput().Relist() || anyChange;
    } catch (const std::exception& e) {
        Stop();  // one report, not one every tick
        emit failed(e.what());
        return;
    }
    if (anyChange) emit changed();
}

void ShowDevices(QListWidget& list, const TDeviceList& devices) {
    const QBrush normal = list.palette().brush(QPalette::Active, QPalette::Text);
    const QBrush gone = list.palette().brush(QPalette::Disabled, QPalette::Text);
    for (int i = 0; i < devices.Count(); ++i) {
        if (i >= list.count()) list.addItem(QString());
        QListWidgetItem* item = list.item(i);
        const bool present = devices.Present(i);
        const QString text = ToQt(devices.Strings(i)) + (present ? QString() : " (gone)");
        if (item->text() != text) item->setText(text);
        item->setForeground(present ? normal : gone);
    }
}
