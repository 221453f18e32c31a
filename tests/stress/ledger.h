// What the storm made and what came back of it: every swipe and every
// cashier's text typed, every answer the keyboard was taught, every entry a
// Read delivered, and the events that may lose an entry. Settle then says
// which entries were delivered (each byte-exact, none twice), which swipes
// reached the focused application (typed while no Read had armed the hook
// library), and whether each one lost was lost where the contract allows it:
//   dropped    an answer the keyboard gave up unread: replaced by the answer
//              to a newer command (it holds one), or unplugged with it (the
//              simulator's record, winsim_feature_dropped)
//   drained    an entry that may have been in the queue when a Close or a
//              loss of the keyboard drained it: made before the drain, and
//              appended since (an answer once a Read's reader thread could
//              have fetched it); a swipe typed before a Close or a loss,
//              which the hook library wipes if it still waits then
//   re-search  an answer written while another device's removal made the
//              connector search the keyboard again
//   expired    a swipe that found nothing arming the hook library for 5 s
//   too small  an entry longer than a Read's capacity (one per such Read)
// Every explanation must come before the next checkpoint's reads, which
// take whatever is left.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace torva::stress {

using Micros = int64_t;  // since the storm started

struct Exchange {
  std::string command;
  std::string reply;
};

// What a delivered entry was.
enum class Delivery { Swipe, Answer, BareAcknowledge, Unknown, Twice };

struct LedgerFigures {
  int swipesTyped = 0;
  int cashierTexts = 0;
  int answersExpected = 0;
  int swipesDelivered = 0;
  int answersDelivered = 0;
  int bareAcknowledges = 0;
  int swipesToApplication = 0;
  int drained = 0;
  int dropped = 0;
  int researched = 0;
  int expired = 0;
  int tooSmall = 0;       // lost entries that only a too-small Read explains
  int tooSmallReads = 0;  // Reads that lost an entry longer than their capacity
};

class Ledger {
 public:
  explicit Ledger(uint64_t seed);

  // The typist's texts, unique to the swipe's or text's number and the seed;
  // swipes are 20 to 60 characters long.
  std::string SwipeText(int number) const;
  std::string CashierText(int number) const;
  // Before the text is typed (its entry can come before typing returns),
  // then when typing has returned.
  size_t Typing(bool swipe, const std::string &text, Micros start);
  void TypedUntil(size_t typed, Micros end);

  // A unique command and its reply for write number `number`; the reply is
  // `replyLength` bytes (at most kLongestEntry).
  Exchange MakeExchange(int number, int replyLength) const;
  // Before the Write (its answer can come before the Write returns), then
  // with what it did: `expectAnswer` when the taught keyboard took every
  // report; `sentSomething` when some report may have reached a keyboard.
  int AnswerAwaited(const Exchange &exchange, Micros start);
  void Written(int answer, Micros end, bool expectAnswer, bool sentSomething);

  // Events that may lose an entry.
  void Teardown(Micros start, Micros end);
  void OtherDeviceRemoved(Micros start, Micros end);
  void ArmedSpan(Micros start, Micros end);  // KBAttachDevice
  void ReadSpan(Micros start, Micros end);   // a Read that armed it and started a reader thread
  void TooSmall(Micros end);
  // A checkpoint starts reading what is left.
  void Swept(Micros start);

  // An entry a Read returned.
  Delivery Delivered(const unsigned char *bytes, int length);

  // After the run, with the text that reached the focused application and
  // each keyboard's dropped reports (winsim_feature_dropped) of
  // `reportLength` bytes; a description of each fault goes to `faults`.
  // With `losses`, each entry lost as allowed is listed there with why.
  LedgerFigures Settle(const std::string &focusedText, const std::vector<std::string> &droppedReports,
                       size_t reportLength, Micros runEnd, std::vector<std::string> &faults,
                       std::vector<std::string> *losses = nullptr);

 private:
  struct Typed {
    bool swipe;
    std::string text;
    Micros start;
    Micros end = -1;
    int delivered = 0;
    bool toApplication = false;
  };
  struct Awaited {
    Exchange exchange;
    Micros start;
    Micros end = -1;
    bool expected = false;
    bool sentSomething = false;
    int delivered = 0;
  };
  struct Span {
    Micros start;
    Micros end;
  };

  void CheckFocusedText(const std::string &focusedText, std::vector<std::string> &faults);
  bool ArmingGapAfter(Micros from, Micros until) const;
  Micros NextSweep(Micros after, Micros runEnd) const;
  bool AnswerDrained(const Awaited &awaited, Micros until) const;
  bool SwipeDrained(const Typed &typed, Micros until) const;
  static bool AnyWithin(const std::vector<Span> &spans, Micros from, Micros until);

  const uint64_t seed_;
  mutable std::mutex lock_;
  std::vector<Typed> typed_;
  std::map<std::string, size_t> swipeByText_;
  std::vector<Awaited> awaited_;
  std::map<std::string, size_t> answerByReply_;
  std::vector<Span> teardowns_;
  std::vector<Span> otherRemovals_;
  std::vector<Span> armed_;
  std::vector<Span> reads_;
  std::vector<Micros> tooSmall_;
  std::vector<Micros> sweeps_;
  int bareAcknowledges_ = 0;
};

std::string Printable(const std::string &bytes);

}  // namespace torva::stress
