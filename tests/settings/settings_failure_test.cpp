// What the window says when Apply or Defaults fails: the result first, then an unplugged adaptor
// told apart from a silent ESC, whether the ESC was changed, and the internal text.

#include <gtest/gtest.h>

#include "controller_fixture.h"

namespace velmora::testing {
namespace {

// Runs Apply and Defaults against a simulated ESC that carries one planned fault and compares the
// whole message box text, so wording and line order are both fixed. Each case starts from a fresh,
// connected ESC, then arms its fault, then issues the command. The frame at which the fault
// strikes decides whether the message says that nothing was written, that the outcome is unknown,
// or that the restore succeeded and only the read back failed.
TEST_F(ControllerTest, SettingsFailuresSayTheCauseAndWhatReachedTheEsc) {
    enum class Command { Apply, Defaults };
    struct Case {
        const char* name;
        Command command;
        Fault fault;  // atFrame counts from the click
        const char* dialog;
    };
    const Case cases[] = {
        {"apply, ESC silent",
         Command::Apply,
         {Fault::Kind::Silence, Fault::kForever, 0},
         "setting_fail\nThe ESC stopped answering; the adaptor is still connected.\n"
         "Nothing was written to the ESC.\nDetails: Return Fail"},
        {"apply, adaptor unplugged with the record",
         Command::Apply,
         {Fault::Kind::Unplug, 1, 1},
         "setting_fail\nThe USB Link Adaptor was unplugged.\n"
         "The new settings may or may not have reached the ESC.\nDetails: Update Settings Fail."},
        {"defaults, adaptor unplugged before the restore",
         Command::Defaults,
         {Fault::Kind::Unplug, 1, 0},
         "default_fail\nThe USB Link Adaptor was unplugged.\nNothing was written to the ESC.\n"
         "Details: Connect Fail."},
        {"defaults, restore never acknowledged",
         Command::Defaults,
         {Fault::Kind::WrongAck, Fault::kForever, 0, LinkCode::ACK_CONNECT},
         "default_fail\nThe ESC stopped answering; the adaptor is still connected.\n"
         "The ESC may or may not have restored its factory settings.\nDetails: Return Fail."},
        {"defaults, read back fails",
         Command::Defaults,
         {Fault::Kind::Silence, Fault::kForever, 2},
         // What happened first: the restore went well, only the read after it failed.
         "The ESC restored its factory settings, but reading them back failed.\n"
         "The ESC stopped answering; the adaptor is still connected.\nDetails: Return Fail."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unplug case leaves the adaptor out, so the next case has to put it back before it can
        // connect.
        if (!backend.isPlugged(device)) {
            backend.plug(device);
            clock.advance(1);
        }
        esc = &backend.attachEsc(device, AirplaneProfile());
        controller->ResetLinkState();
        controller->adaptor().OpenLinkDevice();
        tick();
        ASSERT_TRUE(ready());
        Fault fault = c.fault;
        // Connecting has already used up frames, while the table counts from the click. If the ESC
        // had received 3 frames by now, atFrame 2 would become 5.
        fault.atFrame += esc->framesReceived();
        esc->addFault(fault);
        // Dropped so that the count of one below covers only what this command reports.
        view.messages.clear();
        if (c.command == Command::Apply) {
            controller->applySettings();
        } else {
            controller->restoreDefaults();
        }
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, QString::fromLatin1(c.dialog));
        // A failed command must still give the window back to the user.
        EXPECT_TRUE(view.windowEnabled);
    }
}

}  // namespace
}  // namespace velmora::testing
