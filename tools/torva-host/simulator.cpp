#include "simulator.h"

#include <cstdio>

#include "card_mask.h"
#include "hex.h"
#include "platform/win32.h"
#include "winsim/control.h"

namespace torva::host {
namespace {

const char kSettingsKey[] = "SOFTWARE\\opos_common\\torva";

}  // namespace

std::string Simulator::Name(const Keyboard &keyboard) {
  char text[96];
  std::snprintf(text, sizeof text, "keyboard %04X:%04X, %u-byte reports", keyboard.vendor, keyboard.product,
                keyboard.reportLength);
  return keyboard.id > 0 ? text + std::string(" (device ") + std::to_string(keyboard.id) + ")" : text;
}

void Simulator::Reset() {
  winsim_reset();
  plugged_.clear();
  debugShown_ = 0;
}

bool Simulator::PlugKeyboard(unsigned vendor, unsigned product, unsigned reportLength) {
  // Announced first: plugging returns only once the connector has handled
  // the arrival, so an attach callback comes before the call's end.
  Keyboard keyboard{0, vendor, product, reportLength};
  console_.Out("simulator: plugging " + Name(keyboard));
  keyboard.id = winsim_keyboard_plug(vendor, product, reportLength);
  if (keyboard.id == 0) {
    console_.Out("simulator: the keyboard was refused");
    return false;
  }
  plugged_.push_back(keyboard);
  return true;
}

bool Simulator::UnplugLast() {
  if (plugged_.empty()) {
    console_.Out("simulator: no keyboard is plugged");
    return false;
  }
  const Keyboard keyboard = plugged_.back();
  plugged_.pop_back();
  console_.Out("simulator: unplugging " + Name(keyboard));
  winsim_unplug(keyboard.id);
  return true;
}

bool Simulator::Teach(const std::vector<unsigned char> &command, const std::vector<unsigned char> &reply) {
  if (plugged_.empty()) {
    console_.Out("simulator: no keyboard is plugged to teach");
    return false;
  }
  const Keyboard &keyboard = plugged_.back();
  winsim_keyboard_reply(keyboard.id, command.data(), static_cast<unsigned>(command.size()), reply.data(),
                        static_cast<unsigned>(reply.size()));
  console_.Out("simulator: " + Name(keyboard) + " answers " + HexBytes(command) + " with " + HexBytes(reply));
  return true;
}

bool Simulator::Swipe(const std::string &text) {
  console_.Out("simulator: swiping a card, " + std::to_string(text.size()) + " characters: " + MaskedCardData(text));
  if (!winsim_type_keys((text + "\n").c_str())) {
    console_.Out("simulator: the card reader cannot type that text");
    return false;
  }
  return true;
}

void Simulator::Suspend() {
  console_.Out("simulator: suspending the machine");
  winsim_suspend();
}

void Simulator::Resume() {
  console_.Out("simulator: resuming the machine");
  winsim_resume();
}

bool Simulator::SetDelay(unsigned milliseconds) {
  const DWORD value = milliseconds;
  const bool stored = winsim_registry_set(kSettingsKey, "DELAY", REG_DWORD, &value, sizeof value) != 0;
  console_.Out("simulator: DELAY = " + std::to_string(milliseconds) + " (REG_DWORD) under HKEY_LOCAL_MACHINE\\" +
               kSettingsKey);
  return stored;
}

void Simulator::PrintDebugOutput() {
  const int length = winsim_debug_output(nullptr, 0);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  winsim_debug_output(&text[0], static_cast<unsigned>(text.size()));
  text.resize(static_cast<size_t>(length));
  if (debugShown_ > text.size()) debugShown_ = 0;  // the capture was reset
  const std::string fresh = text.substr(debugShown_);
  debugShown_ = text.size();
  if (fresh.empty()) {
    console_.Out("debug output: nothing new");
    return;
  }
  console_.Out("debug output:");
  size_t start = 0;
  while (start < fresh.size()) {
    size_t end = fresh.find('\n', start);
    if (end == std::string::npos) end = fresh.size();
    console_.Out("  " + fresh.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> Simulator::Describe() const {
  std::vector<std::string> lines;
  for (const Keyboard &keyboard : plugged_) lines.push_back(Name(keyboard));
  return lines;
}

}  // namespace torva::host
