// The steps of a host's transaction on the simulated keyboard, shared by the
// life-cycle checks: the keyboard plugged and taught one command, that
// command written and its answer read, and a card swipe typed during a Read.
// Each step says what went wrong in its text; an empty text is success.
#pragma once

#include <string>

#include "support/connector_install.h"

namespace torva::test {

// Plugs the default keyboard (05F9:2030, 9-byte reports) and teaches it
// the transaction's command. Returns its device id, 0 when it failed.
int PlugTaughtKeyboard();

// Write of the taught command, then a Read of its answer.
std::string WriteAndReadAnswer(const ConnectorApi &api);

// A Read on a host thread of its own while the card is swiped through the
// hook library's low-level hook (SendInput under Wine); the Read must give
// the card's text back whole. After a Read of the same session
// (WriteAndReadAnswer), which began the hook library's capture.
std::string ReadSwipe(const ConnectorApi &api);

}  // namespace torva::test
