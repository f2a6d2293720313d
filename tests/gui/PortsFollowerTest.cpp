// SPDX-License-Identifier: GPL-3.0-or-later
// The port lists' follower looks at the MIDI system again on the system's
// word, and by itself only where the system cannot tell of its ports'
// changes.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "app/PortsFollower.h"
#include "midi/Midi.h"
#include "midi/PortsChanged.h"
#include "tests/gui/TestApplication.h"
#include "tests/midi/FakePortService.h"

namespace {

class TellingService : public FakePortService {
public:
    explicit TellingService(bool tells) : tells_(tells) {}
    bool TellsOfPortChanges() override { return tells_; }

private:
    bool tells_;
};

TEST(PortsFollower, LooksByItselfOnlyWhereTheSystemCannotTell) {
    EnsureApplication();
    struct Case {
        bool tells;
        bool shownWithoutWord;  // the new port shows without the system's word
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.tells ? "the system tells" : "the system cannot tell");
        auto service = std::make_shared<TellingService>(c.tells);
        service->inNames = {"First"};
        service->outNames = {"First"};
        SetPortService(service);
        ASSERT_EQ(MidiInput().Devices.Count(), 1);  // the device sets, made on the service
        {
            TPortsFollower follower;
            QSignalSpy changed(&follower, &TPortsFollower::changed);
            follower.Start();
            service->inNames.push_back("Second");
            // Longer than the follower's own round (750 ms).
            EXPECT_EQ(changed.wait(1500), c.shownWithoutWord);
            if (!c.shownWithoutWord) {
                NotifyPortsChanged();  // the word: looked at on the next tick
                EXPECT_TRUE(changed.count() > 0 || changed.wait(1500));
            }
            EXPECT_EQ(MidiInput().Devices.Count(), 2);
        }
        FreeMidiDevices();
        SetPortService(nullptr);
    }
}

}  // namespace
