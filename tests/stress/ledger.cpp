#include "stress/ledger.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace torva::stress {
namespace {

// A waiting swipe is given up after 5 s without an armed Read; a little less
// counts, for the clocks of the typist and the capture thread differ.
constexpr Micros kSwipeExpiryMicros = Micros{4500} * 1000;
// A reader thread fetches the answer 100 ms after its Read started it; the
// rest is room for a slow machine (the sanitizers).
constexpr Micros kReaderFetchAfter = Micros{100} * 1000;
constexpr Micros kReaderFetchWithin = Micros{2000} * 1000;

std::string Digits(uint64_t value, int width) {
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
    text[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  return text;
}

// Whether the reply's first report is among a keyboard's dropped reports:
// the report-ID byte 0, then the reply's first payload bytes, which carry
// its unique number.
bool Dropped(const std::string &reply, const std::vector<std::string> &droppedReports, size_t reportLength) {
  std::string first(reportLength, '\0');
  first.replace(1, std::min(reply.size(), reportLength - 1), reply.substr(0, reportLength - 1));
  for (const std::string &reports : droppedReports) {
    for (size_t at = 0; at + reportLength <= reports.size(); at += reportLength) {
      if (reports.compare(at, reportLength, first) == 0) return true;
    }
  }
  return false;
}

}  // namespace

std::string Printable(const std::string &bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

Ledger::Ledger(uint64_t seed) : seed_(seed) {}

// Track-like texts of 20 to 60 characters, the length following from the number.
std::string Ledger::SwipeText(int number) const {
  std::string name = "STORM";
  for (int i = 0; i < number % 41; ++i) name += static_cast<char>('A' + (number + i) % 26);
  return "%B" + Digits(static_cast<uint64_t>(number), 6) + "^" + name + "^" + Digits(seed_ % 10000, 4) + "?";
}

std::string Ledger::CashierText(int number) const { return "c" + Digits(static_cast<uint64_t>(number), 6) + "x"; }

size_t Ledger::Typing(bool swipe, const std::string &text, Micros start) {
  std::lock_guard<std::mutex> held(lock_);
  typed_.push_back({swipe, text, start});
  if (swipe) swipeByText_[text] = typed_.size() - 1;
  return typed_.size() - 1;
}

void Ledger::TypedUntil(size_t typed, Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  typed_[typed].end = end;
}

Exchange Ledger::MakeExchange(int number, int replyLength) const {
  Exchange exchange;
  const std::string digits = Digits(static_cast<uint64_t>(number), 6);
  exchange.command = "\x02W" + digits + "\x03";
  exchange.reply = "\x06R" + digits;
  for (int i = 0; static_cast<int>(exchange.reply.size()) < replyLength; ++i) {
    exchange.reply += static_cast<char>('A' + (number + i) % 26);
  }
  return exchange;
}

int Ledger::AnswerAwaited(const Exchange &exchange, Micros start) {
  std::lock_guard<std::mutex> held(lock_);
  awaited_.push_back({exchange, start});
  answerByReply_[exchange.reply] = awaited_.size() - 1;
  return static_cast<int>(awaited_.size() - 1);
}

void Ledger::Written(int answer, Micros end, bool expectAnswer, bool sentSomething) {
  std::lock_guard<std::mutex> held(lock_);
  Awaited &awaited = awaited_[static_cast<size_t>(answer)];
  awaited.end = end;
  awaited.expected = expectAnswer;
  awaited.sentSomething = sentSomething;
}

void Ledger::Teardown(Micros start, Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  teardowns_.push_back({start, end});
}

void Ledger::OtherDeviceRemoved(Micros start, Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  otherRemovals_.push_back({start, end});
}

void Ledger::ArmedSpan(Micros start, Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  armed_.push_back({start, end});
}

void Ledger::ReadSpan(Micros start, Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  armed_.push_back({start, end});
  reads_.push_back({start, end});
}

void Ledger::Swept(Micros start) {
  std::lock_guard<std::mutex> held(lock_);
  sweeps_.push_back(start);
}

void Ledger::TooSmall(Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  tooSmall_.push_back(end);
}

Delivery Ledger::Delivered(const unsigned char *bytes, int length) {
  const std::string entry(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
  std::lock_guard<std::mutex> held(lock_);
  if (auto swipe = swipeByText_.find(entry); swipe != swipeByText_.end()) {
    Typed &typed = typed_[swipe->second];
    return ++typed.delivered > 1 ? Delivery::Twice : Delivery::Swipe;
  }
  if (auto answer = answerByReply_.find(entry); answer != answerByReply_.end()) {
    return ++awaited_[answer->second].delivered > 1 ? Delivery::Twice : Delivery::Answer;
  }
  if (entry == "\x06") {
    ++bareAcknowledges_;
    return Delivery::BareAcknowledge;
  }
  return Delivery::Unknown;
}

bool Ledger::AnyWithin(const std::vector<Span> &spans, Micros from, Micros until) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const Span &span) { return span.end >= from && span.start <= until; });
}

// Whether, between `from` and `until`, the hook library went
// kSwipeExpiryMicros without an armed Read (or KBAttachDevice).
bool Ledger::ArmingGapAfter(Micros from, Micros until) const {
  std::vector<Span> spans;
  for (const Span &span : armed_) {
    if (span.end >= from) spans.push_back(span);
  }
  std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
  Micros coveredUntil = from;
  for (const Span &span : spans) {
    if (std::min(span.start, until) - coveredUntil >= kSwipeExpiryMicros) return true;
    coveredUntil = std::max(coveredUntil, span.end);
  }
  return until - coveredUntil >= kSwipeExpiryMicros;
}

Micros Ledger::NextSweep(Micros after, Micros runEnd) const {
  Micros next = runEnd;
  for (Micros sweep : sweeps_) {
    if (sweep >= after) next = std::min(next, sweep);
  }
  return next;
}

// A drain between the write and `until` that came after a Read whose reader
// thread could have fetched the answer.
bool Ledger::AnswerDrained(const Awaited &awaited, Micros until) const {
  for (const Span &drain : teardowns_) {
    if (drain.end < awaited.start || drain.start > until) continue;
    for (const Span &read : reads_) {
      if (read.end + kReaderFetchWithin >= awaited.start && read.start + kReaderFetchAfter <= drain.end) return true;
    }
  }
  return false;
}

// A Close or a loss of the keyboard between the typing and `until`: it
// drains a swipe already in the queue, and the hook library wipes one that
// waits for a Read or is still under way when the session ends.
bool Ledger::SwipeDrained(const Typed &typed, Micros until) const {
  return std::any_of(teardowns_.begin(), teardowns_.end(),
                     [&](const Span &drain) { return drain.end >= typed.start && drain.start <= until; });
}

// The application receives, in typing order, each cashier's text with its
// Enter, and of each swipe either nothing (captured), its Enter alone (the
// track ended at a pause before it) or all of it (typed while nothing was
// armed, or given back as no reader's): never a part, never out of order.
void Ledger::CheckFocusedText(const std::string &focusedText, std::vector<std::string> &faults) {
  size_t at = 0;
  for (Typed &typed : typed_) {
    const std::string whole = typed.text + "\n";
    if (focusedText.compare(at, whole.size(), whole) == 0) {
      at += whole.size();
      typed.toApplication = true;
      if (typed.swipe && typed.delivered > 0) {
        faults.push_back("a swipe both delivered and given to the application: " + typed.text);
      }
      continue;
    }
    if (!typed.swipe) {
      faults.push_back("a cashier's text did not reach the application whole and in order: " + typed.text +
                       "; the application has, from there: " + Printable(focusedText.substr(at, 80)));
      return;
    }
    if (at < focusedText.size() && focusedText[at] == '\n') ++at;
  }
  if (at != focusedText.size()) {
    faults.push_back("the application received keystrokes that were not typed so: " +
                     Printable(focusedText.substr(at, 80)));
  }
}

LedgerFigures Ledger::Settle(const std::string &focusedText, const std::vector<std::string> &droppedReports,
                             size_t reportLength, Micros runEnd, std::vector<std::string> &faults,
                             std::vector<std::string> *losses) {
  const auto lost = [losses](const std::string &entry, const char *why) {
    if (losses != nullptr) losses->push_back(Printable(entry) + ": " + why);
  };
  std::lock_guard<std::mutex> held(lock_);
  LedgerFigures figures;
  // Entries nobody made and entries delivered twice were reported by the
  // Read that returned them.
  CheckFocusedText(focusedText, faults);

  // Too-small Reads each explain one loss; they are handed out last, in time
  // order, to the entries nothing else explains.
  std::vector<Micros> tooSmall = tooSmall_;
  std::sort(tooSmall.begin(), tooSmall.end());
  std::vector<bool> tooSmallUsed(tooSmall.size(), false);
  const auto takeTooSmall = [&](Micros after, Micros until) {
    for (size_t i = 0; i < tooSmall.size(); ++i) {
      if (!tooSmallUsed[i] && tooSmall[i] >= after && tooSmall[i] <= until) {
        tooSmallUsed[i] = true;
        return true;
      }
    }
    return false;
  };

  for (const Typed &typed : typed_) {
    if (!typed.swipe) {
      ++figures.cashierTexts;
      continue;
    }
    ++figures.swipesTyped;
    const Micros until = NextSweep(typed.end, runEnd);
    if (typed.toApplication) {
      ++figures.swipesToApplication;
    } else if (typed.delivered > 0) {
      ++figures.swipesDelivered;
    } else if (SwipeDrained(typed, until)) {
      ++figures.drained;
      lost(typed.text, "drained");
    } else if (ArmingGapAfter(typed.end, until)) {
      ++figures.expired;
      lost(typed.text, "expired");
    } else if (takeTooSmall(typed.start, until)) {
      ++figures.tooSmall;
      lost(typed.text, "too small");
    } else {
      faults.push_back("a swipe was lost where nothing allows it: " + typed.text);
    }
  }

  int acknowledgeable = 0;  // writes whose reports reached a keyboard that had no reply for them
  for (const Awaited &awaited : awaited_) {
    if (!awaited.expected) {
      if (awaited.sentSomething) ++acknowledgeable;
      continue;
    }
    ++figures.answersExpected;
    const Micros until = NextSweep(awaited.end, runEnd);
    if (awaited.delivered > 0) {
      ++figures.answersDelivered;
    } else if (Dropped(awaited.exchange.reply, droppedReports, reportLength)) {
      ++figures.dropped;
      lost(awaited.exchange.reply, "dropped by the keyboard");
    } else if (AnswerDrained(awaited, until)) {
      ++figures.drained;
      lost(awaited.exchange.reply, "drained");
    } else if (AnyWithin(otherRemovals_, awaited.start, until)) {
      ++figures.researched;
      lost(awaited.exchange.reply, "re-searched");
    } else if (takeTooSmall(awaited.start, until)) {
      ++figures.tooSmall;
      lost(awaited.exchange.reply, "too small");
    } else {
      faults.push_back("an answer was lost where nothing allows it: " + Printable(awaited.exchange.reply));
    }
  }
  figures.bareAcknowledges = bareAcknowledges_;
  figures.tooSmallReads = static_cast<int>(tooSmall_.size());
  if (bareAcknowledges_ > acknowledgeable) {
    faults.push_back(std::to_string(bareAcknowledges_) + " bare acknowledges delivered, but only " +
                     std::to_string(acknowledgeable) + " writes reached a keyboard that was not taught their reply");
  }
  return figures;
}

}  // namespace torva::stress
