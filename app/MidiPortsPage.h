// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Midi I/O" page: the input and the output port list, in the
// MIDI layer's device-number order.  Choosing an entry closes the port in
// use and opens the chosen one; the ports in use are remembered by name when
// the window closes.  The lists follow the MIDI system (app/PortsFollower.h):
// a port that appears is added, one that goes away shows as gone and stays
// selected if in use; a remembered port that appears is opened as at
// start-up unless the user has chosen another port of that list meanwhile.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/PageContext.h"

class QLabel;
class THandlerGuard;
class TPortsFollower;
class TPortListBox;
class TStepErrors;

// What the page is given: where its handlers' errors go, and the ports in
// use, which it writes and the other pages read.
struct TMidiPortsContext {
    THandlerGuard& handlers;
    TPortsInUse& ports;
};

class TMidiPortsPage : public QWidget {
    Q_OBJECT
public:
    explicit TMidiPortsPage(TMidiPortsContext context, QWidget* parent = nullptr);

    // The create step.  ShowPorts fills both lists from the device sets
    // (whose first use creates them).  OpenRemembered selects the port of
    // that name (letter case aside; the first entry when it is not there)
    // and runs the list's port step.
    void ShowPorts();
    void OpenRemembered(TPortSide side, const std::string& name);

    // The destroy step: closes the ports in use, then writes their names.
    // An empty list had nothing open, and its remembered name stays.
    void ClosePorts(TStepErrors& errors);
    void RememberPorts(TPreferences choices, TStepErrors& errors) const;

    // The port steps: close the port in use, open the one selected.
    void lbMidiInClick();
    void lbMidiOutClick();

signals:
    // The output port in use changed (before it is opened): the sends that
    // follow go there.
    void outputChosen(int32_t device);

private:
    void BuildControls();
    // After the device sets were listed again.
    void FollowPorts();
    void FollowSide(TPortSide side);
    void PortStep(TPortSide side);  // lbMidiInClick, lbMidiOutClick

    // What the lists follow, per side (input, output).
    struct TFollowedSide {
        std::string remembered;   // the name OpenRemembered was given
        bool userChose = false;   // the user chose an entry since
        bool opened = false;      // a port of the list was opened
        bool inUseGone = false;   // the port in use was shown gone
    };

    TMidiPortsContext context_;
    QLabel* Label1 = nullptr;
    TPortListBox* lbMidiIn = nullptr;
    QLabel* Label2 = nullptr;
    TPortListBox* lbMidiOut = nullptr;
    std::vector<std::string> inNames_;   // lbMidiIn's entries
    std::vector<std::string> outNames_;  // lbMidiOut's entries
    TFollowedSide followed_[2];
    TPortsFollower* follower_ = nullptr;
};
