#include "stress/ledger.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace torva::stress {
namespace {

// A waiting swipe is given up after 5 s without an armed Read; a little less
// counts, for the clocks of the typist and the capture thread differ.
constexpr Micros kSwipeExpiryMicros = 4500 * 1000;
// A reader thread fetches the answer 100 ms after its Read started it; the
// rest is room for a slow machine (the sanitizers).
constexpr Micros kReaderFetchAfter = 100 * 1000;
constexpr Micros kReaderFetchWithin = 2000 * 1000;

std::string Digits(uint64_t value, int width) {
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) text[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  return text;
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

std::string Ledger::SwipeText(int number) const {
  return "%B" + Digits(static_cast<uint64_t>(number), 6) + "^STORM^" + Digits(seed_ % 10000, 4) + "?";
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

void Ledger::TooSmall(Micros end) {
  std::lock_guard<std::mutex> held(lock_);
  tooSmall_.push_back(end);
}

Delivery Ledger::Delivered(const unsigned char *bytes, int length, Micros) {
  const std::string entry(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
  std::lock_guard<std::mutex> held(lock_);
  if (auto swipe = swipeByText_.find(entry); swipe != swipeByText_.end()) {
    Typed &typed = typed_[swipe->second];
    if (++typed.delivered > 1) {
      ++twice_;
      return Delivery::Twice;
    }
    return Delivery::Swipe;
  }
  if (auto answer = answerByReply_.find(entry); answer != answerByReply_.end()) {
    if (++awaited_[answer->second].delivered > 1) {
      ++twice_;
      return Delivery::Twice;
    }
    return Delivery::Answer;
  }
  if (entry == "\x06") {
    ++bareAcknowledges_;
    return Delivery::BareAcknowledge;
  }
  strangers_.push_back(entry);
  return Delivery::Unknown;
}

std::vector<std::string> Ledger::Strangers() const {
  std::lock_guard<std::mutex> held(lock_);
  return strangers_;
}

bool Ledger::AnyEndsAfter(const std::vector<Span> &spans, Micros time) {
  return std::any_of(spans.begin(), spans.end(), [time](const Span &span) { return span.end >= time; });
}

// Whether, after `from`, the hook library went kSwipeExpiryMicros without an
// armed Read (or KBAttachDevice) at some point before the run ended.
bool Ledger::ArmingGapAfter(Micros from, Micros runEnd) const {
  std::vector<Span> spans;
  for (const Span &span : armed_) {
    if (span.end >= from) spans.push_back(span);
  }
  std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
  Micros coveredUntil = from;
  for (const Span &span : spans) {
    if (span.start - coveredUntil >= kSwipeExpiryMicros) return true;
    coveredUntil = std::max(coveredUntil, span.end);
  }
  return runEnd - coveredUntil >= kSwipeExpiryMicros;
}

// Whether another command reached a keyboard after this one and before the
// first Read that followed the write could have fetched its answer.
bool Ledger::ReplacedBeforeFetched(size_t answer) const {
  const Awaited &awaited = awaited_[answer];
  Micros fetchedBy = INT64_MAX;
  for (const Span &read : reads_) {
    if (read.start + kReaderFetchAfter >= awaited.end) fetchedBy = std::min(fetchedBy, read.start + kReaderFetchWithin);
  }
  for (size_t i = 0; i < awaited_.size(); ++i) {
    const Awaited &other = awaited_[i];
    if (i != answer && other.sentSomething && other.start >= awaited.start && other.start <= fetchedBy) return true;
  }
  return false;
}

// The application receives, in typing order, each cashier's text with its
// Enter, and of each swipe either nothing (captured), its Enter alone (the
// track ended at a pause before it) or all of it (typed while nothing was
// armed, or given back as no reader's): never a part, never out of order.
bool Ledger::CheckFocusedText(const std::string &focusedText, std::vector<std::string> &faults) {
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
      return false;
    }
    if (at < focusedText.size() && focusedText[at] == '\n') ++at;
  }
  if (at != focusedText.size()) {
    faults.push_back("the application received keystrokes that were not typed so: " + Printable(focusedText.substr(at, 80)));
    return false;
  }
  return true;
}

LedgerFigures Ledger::Settle(const std::string &focusedText, Micros runEnd, std::vector<std::string> &faults) {
  std::lock_guard<std::mutex> held(lock_);
  LedgerFigures figures;
  CheckFocusedText(focusedText, faults);
  for (const std::string &stranger : strangers_) faults.push_back("an entry that nobody made: " + Printable(stranger));
  if (twice_ > 0) faults.push_back(std::to_string(twice_) + " entries delivered twice");

  // Too-small Reads each explain one loss; they are handed out last, in time
  // order, to the entries nothing else explains.
  std::vector<Micros> tooSmall = tooSmall_;
  std::sort(tooSmall.begin(), tooSmall.end());
  std::vector<bool> tooSmallUsed(tooSmall.size(), false);
  const auto takeTooSmall = [&](Micros after) {
    for (size_t i = 0; i < tooSmall.size(); ++i) {
      if (!tooSmallUsed[i] && tooSmall[i] >= after) {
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
    if (typed.toApplication) {
      ++figures.swipesToApplication;
    } else if (typed.delivered > 0) {
      ++figures.swipesDelivered;
    } else if (AnyEndsAfter(teardowns_, typed.start)) {
      ++figures.drained;
    } else if (ArmingGapAfter(typed.end, runEnd)) {
      ++figures.expired;
    } else if (takeTooSmall(typed.start)) {
      ++figures.tooSmall;
    } else {
      faults.push_back("a swipe was lost where nothing allows it: " + typed.text);
    }
  }

  int acknowledgeable = 0;  // writes whose reports reached a keyboard that had no reply for them
  for (size_t i = 0; i < awaited_.size(); ++i) {
    const Awaited &awaited = awaited_[i];
    if (!awaited.expected) {
      if (awaited.sentSomething) ++acknowledgeable;
      continue;
    }
    ++figures.answersExpected;
    if (awaited.delivered > 0) {
      ++figures.answersDelivered;
    } else if (ReplacedBeforeFetched(i)) {
      ++figures.replaced;
    } else if (AnyEndsAfter(teardowns_, awaited.start)) {
      ++figures.drained;
    } else if (AnyEndsAfter(otherRemovals_, awaited.start)) {
      ++figures.researched;
    } else if (takeTooSmall(awaited.start)) {
      ++figures.tooSmall;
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
