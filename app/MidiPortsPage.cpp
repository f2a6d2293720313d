// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MidiPortsPage.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AboutBox.h"
#include "app/Controls.h"
#include "app/Handlers.h"
#include "app/Looks.h"
#include "app/PortsFollower.h"
#include "app/QtText.h"
#include "midi/Midi.h"

TMidiPortsPage::TMidiPortsPage(TMidiPortsContext context, QWidget* parent)
    : QWidget(parent), context_(context) {
    // The lists stay empty until ShowPorts fills them.
    BuildControls();
}

void TMidiPortsPage::BuildControls() {
    setObjectName("tsMidiInOut");
    auto* io = new QVBoxLayout(this);
    Label1 = new QLabel("Midi Input Devices:");
    Label1->setObjectName("Label1");
    SetLook(Label1, true);
    lbMidiIn = new TPortListBox;
    lbMidiIn->setObjectName("lbMidiIn");
    SetLook(lbMidiIn, false, 10);
    Label2 = new QLabel("Midi Output Devices:");
    Label2->setObjectName("Label2");
    SetLook(Label2, true);
    lbMidiOut = new TPortListBox;
    lbMidiOut->setObjectName("lbMidiOut");
    SetLook(lbMidiOut, false, 10);
    io->addWidget(Label1);
    io->addWidget(lbMidiIn, 1);
    io->addSpacing(6);
    io->addWidget(Label2);
    io->addWidget(lbMidiOut, 1);

    connect(lbMidiIn, &TPortListBox::userChose, this, [this] {
        // Index 0 is the input side and index 1 the output side; once set, FollowSide only
        // reconnects the user's own port and no longer reopens the remembered one.
        followed_[0].userChose = true;
        context_.handlers.Run([this] { lbMidiInClick(); });
    });
    connect(lbMidiOut, &TPortListBox::userChose, this, [this] {
        followed_[1].userChose = true;
        context_.handlers.Run([this] { lbMidiOutClick(); });
    });
    follower_ = new TPortsFollower(this);
    connect(follower_, &TPortsFollower::changed, this,
            [this] { context_.handlers.Run([this] { FollowPorts(); }); });
    connect(follower_, &TPortsFollower::failed, this, [this](const std::string& error) {
        // The follower's error is thrown inside the guard, so it is shown, or kept during
        // start-up, like a handler's error.
        context_.handlers.Run([&error] { throw EMidiError(error); });
    });
}

// The names are kept beside the lists, because PortStep, ClosePorts and RememberPorts rely on them
// rather than on the list widgets.
void TMidiPortsPage::ShowPorts() {
    inNames_ = MidiInput().Devices.Names();
    for (const std::string& name : inNames_) lbMidiIn->addItem(ToQt(name));
    outNames_ = MidiOutput().Devices.Names();
    for (const std::string& name : outNames_) lbMidiOut->addItem(ToQt(name));
    if (inNames_.empty()) lbMidiIn->SetEmptyText(NoPortsText(true));
    if (outNames_.empty()) lbMidiOut->SetEmptyText(NoPortsText(false));
    // Following starts only after both lists are filled.
    follower_->Start();
}

void TMidiPortsPage::FollowPorts() {
    FollowSide(TPortSide::Input);
    FollowSide(TPortSide::Output);
}

void TMidiPortsPage::FollowSide(TPortSide side) {
    const bool input = side == TPortSide::Input;
    const TDeviceList& devices = input ? MidiInput().Devices : MidiOutput().Devices;
    TPortListBox* list = input ? lbMidiIn : lbMidiOut;
    TFollowedSide& f = followed_[input ? 0 : 1];
    ShowDevices(*list, devices);
    (input ? inNames_ : outNames_) = devices.Names();
    const std::vector<std::string>& names = input ? inNames_ : outNames_;
    const int32_t inUse = input ? context_.ports.input : context_.ports.output;
    // The index in use counts only if it is in range and its device is still present.
    const bool inUsePresent = inUse >= 0 && inUse < devices.Count() && devices.Present(inUse);
    // -1 when no name is remembered; otherwise the remembered name's index, ignoring case.
    const int wanted = f.remembered.empty() ? -1 : FindModelNameIgnoreCase(names, f.remembered);
    const bool wantedHere = wanted >= 0 && devices.Present(wanted);
    // Uses inUseGone from the previous call before it is updated. Example: port 2 open, then
    // unplugged, sets inUseGone; once plugged back, cameBack is true and inUseGone becomes false.
    const bool cameBack = f.inUseGone && inUsePresent;
    f.inUseGone = f.opened && !inUsePresent;
    if (f.userChose) {
        if (!cameBack) return;
        // The port the user chose is back: connected again.
        list->SetSelectedSilently(inUse);
    } else if (wantedHere && (wanted != inUse || !f.opened || cameBack)) {
        OpenRemembered(side, f.remembered);
        return;
    } else if (!f.opened && !names.empty()) {
        OpenRemembered(side, f.remembered);  // the list was empty at start-up
        return;
    } else if (!cameBack) {
        return;
    }
    // Reached only when the port in use came back: it is closed and reopened from the list's
    // selection.
    PortStep(side);
}

void TMidiPortsPage::OpenRemembered(TPortSide side, const std::string& name) {
    const bool input = side == TPortSide::Input;
    followed_[input ? 0 : 1].remembered = name;
    const std::vector<std::string>& names = input ? inNames_ : outNames_;
    TPortListBox* list = input ? lbMidiIn : lbMidiOut;
    int32_t& index = input ? context_.ports.input : context_.ports.output;
    // An empty name picks port 0, and a name that is not found falls to 0 through max. Example:
    // names {A, B} with "b" gives 1, with "C" gives 0.
    index = name.empty() ? 0 : std::max(0, FindModelNameIgnoreCase(names, name));
    // Selected silently, so no userChose signal marks this as the user's choice.
    list->SetSelectedSilently(index < list->count() ? index : -1);
    PortStep(side);
}

void TMidiPortsPage::lbMidiInClick() {
    PortStep(TPortSide::Input);
}

void TMidiPortsPage::lbMidiOutClick() {
    PortStep(TPortSide::Output);
}

// Closes the port in use on that side and opens the one its list selects
// (the output's choice is told before it opens).
void TMidiPortsPage::PortStep(TPortSide side) {
    const bool input = side == TPortSide::Input;
    // A side with no ports is left untouched, as are its flags.
    if ((input ? inNames_ : outNames_).empty()) return;  // no port: nothing to open
    TFollowedSide& f = followed_[input ? 0 : 1];
    // Set before Close and Open, so they hold even if one of those throws.
    f.opened = true;
    f.inUseGone = false;
    int32_t& inUse = input ? context_.ports.input : context_.ports.output;
    TMidiDevices& devices = input ? static_cast<TMidiDevices&>(MidiInput()) : MidiOutput();
    devices.Close(inUse);
    inUse = (input ? lbMidiIn : lbMidiOut)->currentRow();
    // Emitted before Open, so the run already has the new device when Open runs, even if Open
    // throws.
    if (!input) emit outputChosen(inUse);
    devices.Open(inUse);
}

void TMidiPortsPage::ClosePorts(TStepErrors& errors) {
    // Each close is attempted on its own, so a failure on the output still lets the input close;
    // sides with no ports are skipped.
    if (!outNames_.empty()) errors.Attempt([this] { MidiOutput().Close(context_.ports.output); });
    if (!inNames_.empty()) errors.Attempt([this] { MidiInput().Close(context_.ports.input); });
}

void TMidiPortsPage::RememberPorts(TPreferences choices, TStepErrors& errors) const {
    auto remember = [&](TPortSide side, const std::vector<std::string>& names, int32_t index) {
        if (names.empty()) return;
        errors.Attempt([&] {
            // An index out of range is recorded in errors, and the other side is still remembered.
            if (index < 0 || index >= static_cast<int32_t>(names.size())) throw EListError(index);
            choices.SetPort(side, names[static_cast<size_t>(index)]);
        });
    };
    remember(TPortSide::Input, inNames_, context_.ports.input);
    remember(TPortSide::Output, outNames_, context_.ports.output);
}
