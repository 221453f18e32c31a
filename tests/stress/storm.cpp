#include "stress/storm.h"

#include <cinttypes>
#include <cstdio>
#include <thread>

#include "winsim/control.h"

namespace torva::stress {
namespace {

constexpr Micros kWatchdogLimit = Micros{30} * 1000 * 1000;
constexpr int kFailuresPrinted = 50;

// The whole of what a control API reader gives, however long.
std::string WholeText(int (*read)(char *buffer, unsigned capacity)) {
  std::string text(static_cast<size_t>(read(nullptr, 0)), '\0');
  read(&text[0], static_cast<unsigned>(text.size() + 1));
  return text;
}

uint64_t ActorSeed(uint64_t seed, uint64_t index) {
  std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(index)};
  uint32_t words[2];
  sequence.generate(words, words + 2);
  return (static_cast<uint64_t>(words[0]) << 32) | words[1];
}

}  // namespace

Storm::Storm(const StormOptions &options, test::ConnectorApi &api, test::ProductHook &hook)
    : options_(options), api_(api), hook_(hook), ledger_(options.seed) {
  const int operations = options.operations;
  const auto share = [operations](int percent, int minimum) { return std::max(minimum, operations * percent / 100); };
  const int lifecycle = share(3, 6);
  const int world = share(10, 4);
  const int typist = share(8, 4);
  const int misc = share(15, 4);
  const int writer = share(12, 4);
  // The first reader reads most; the second now and then beside it.
  const int readers = std::max(6, operations - lifecycle - world - typist - misc - writer);
  const int firstReader = readers * 2 / 3;
  const int secondReader = readers - firstReader;
  const std::pair<const char *, int> plan[] = {
      {"reader-1", firstReader}, {"reader-2", secondReader}, {"writer", writer}, {"misc", misc},
      {"lifecycle", lifecycle},  {"world", world},           {"typist", typist}};
  uint64_t index = 0;
  for (const auto &[name, quota] : plan) {
    actors_.push_back(std::make_unique<Actor>(name, quota, ActorSeed(options.seed, index++)));
    actors_.back()->activity = activity_.AddThread(name);
  }
  finale_ = std::make_unique<Actor>("finale", 1, ActorSeed(options.seed, index++));
  finale_->activity = activity_.AddThread("finale");
  callback_ = std::make_unique<Actor>("callback", 1, ActorSeed(options.seed, index));
  callback_->activity = activity_.AddThread("callback");
  callback_->inCallback = true;
  checkpointEvery_ = std::max(3, lifecycle / 12);
}

std::string Storm::Replay() const {
  return "stress_storm --seed " + std::to_string(options_.seed) + " --ops " + std::to_string(options_.operations);
}

void Storm::Starting(Actor &actor, const std::string &what) {
  activity_.Starting(actor.activity, "#" + std::to_string(actor.operation) + " " + what);
}

void Storm::Finished(Actor &actor, const std::string &what, const Outcome &outcome, const SessionModel::Seen &seen) {
  activity_.Finished(actor.activity);
  if (!options_.trace) return;
  std::printf("%9.3f %-9s #%-4d %s -> %d, %lu %s%s\n", static_cast<double>(Now()) / 1e6, actor.name.c_str(),
              actor.operation, what.c_str(), outcome.result, static_cast<unsigned long>(outcome.lastError),
              DescribeStates(seen.states).c_str(), seen.flux ? " (changing)" : "");
}

void Storm::Fail(const std::string &who, const std::string &what) {
  std::lock_guard<std::mutex> held(failLock_);
  if (++failures_ > kFailuresPrinted) return;
  std::fprintf(stderr, "storm: FAIL (seed %" PRIu64 ") %s: %s\n", options_.seed, who.c_str(), what.c_str());
  std::fflush(stderr);
}

void Storm::Run() {
  start_ = Now();
  std::printf("storm: seed %" PRIu64 ", %d operations; replay with: %s\n", options_.seed, options_.operations,
              Replay().c_str());
  std::fflush(stdout);
  Watchdog watchdog(activity_, Replay(), kWatchdogLimit);

  // Start from an attached session with the storm's callback.
  Actor &finale = *finale_;
  ChangeWorld(finale, WorldChange::PlugKeyboard);
  DoRegister(finale, true);
  DoOpen(finale, NameKind::Valid, false);
  Prologue(finale);

  std::vector<std::thread> threads;
  for (size_t i = 0; i < actors_.size(); ++i) {
    Actor &actor = *actors_[i];
    threads.emplace_back([this, &actor, i] {
      switch (i) {
        case 0:
        case 1:
          Reader(actor, i == 1);
          break;
        case 2:
          Writer(actor);
          break;
        case 3:
          Misc(actor);
          break;
        case 4:
          Lifecycle(actor);
          break;
        case 5:
          World(actor);
          break;
        default:
          Typist(actor);
          break;
      }
    });
  }
  // Only a Read can wait without limit; once every other thread is done,
  // the readers' last ones are interrupted.
  for (;;) {
    int othersLeft = 0;
    for (const auto &actor : actors_) {
      if (actor->name.rfind("reader", 0) != 0 && actor->done.load() < actor->quota) ++othersLeft;
    }
    if (othersLeft == 0) break;
    Sleep(20);
  }
  WaitForOthers(finale, false);
  for (std::thread &thread : threads) thread.join();

  Checkpoint(finale);
  // A last Read leaves its reader thread fetching, and the host unloads the
  // connector right after Close (Settle's caller): the thread keeps the
  // library loaded until it ends.
  DoRead(finale, 2048, false, 0, false);
  if (DoClose(finale, false).result != 1) Fail("finale", "the last Close did not close an open session");
}

bool Storm::Settle(int platformThreadsBefore) {
  // The reader threads end by themselves, the capture thread after its idle time.
  for (int waited = 0; waited < 20000 && winsim_live_threads() > platformThreadsBefore; waited += 10) Sleep(10);
  if (winsim_live_threads() > platformThreadsBefore) {
    Fail("finale", std::to_string(winsim_live_threads() - platformThreadsBefore) + " platform threads never ended");
  }

  std::vector<std::string> dropped;
  for (int keyboard : keyboards_) {
    std::string reports(static_cast<size_t>(winsim_feature_dropped(keyboard, nullptr, 0)), '\0');
    winsim_feature_dropped(keyboard, reinterpret_cast<unsigned char *>(&reports[0]),
                           static_cast<unsigned>(reports.size()));
    dropped.push_back(std::move(reports));
  }
  std::vector<std::string> faults;
  std::vector<std::string> losses;
  const LedgerFigures figures = ledger_.Settle(WholeText(&winsim_focused_text), dropped, kKeyboardReportLength, Now(),
                                               faults, options_.trace ? &losses : nullptr);
  for (const std::string &fault : faults) Fail("ledger", fault);
  for (const std::string &loss : losses) std::printf("storm: lost as allowed: %s\n", loss.c_str());
  // Card data never reaches the debugger; the monitor never had to give up.
  if (WholeText(&winsim_debug_output).find("^STORM") != std::string::npos)
    Fail("finale", "card data reached the debugger");
  const std::string boxes = WholeText(&winsim_message_boxes);
  if (!boxes.empty()) Fail("finale", "message boxes were shown: " + boxes);

  int operations = 0;
  std::string shares;
  for (const auto &actor : actors_) {
    operations += actor->done.load();
    shares += (shares.empty() ? "" : ", ") + actor->name + " " + std::to_string(actor->done.load());
  }
  std::printf("storm: %d operations (%s), %d checkpoints, %.1f s\n", operations, shares.c_str(), checkpoints_.load(),
              static_cast<double>(Now() - start_) / 1e6);
  std::printf("storm: %d calls checked against the session model, %d of them in a state it was sure of\n",
              callsChecked_.load(), callsCertain_.load());
  std::printf("storm: attach callbacks: %d losses, %d returns; %d world changes whose callbacks were checked\n",
              losses_.load(), returns_.load(), callbacksChecked_.load());
  std::printf("storm: entries delivered: %d swipes of %d typed, %d answers of %d due, %d bare acknowledges\n",
              figures.swipesDelivered, figures.swipesTyped, figures.answersDelivered, figures.answersExpected,
              figures.bareAcknowledges);
  std::printf("storm: to the application: %d swipes typed with nothing armed, %d cashier texts whole and in order\n",
              figures.swipesToApplication, figures.cashierTexts);
  std::printf(
      "storm: lost as allowed: %d answers dropped by the keyboard, %d drained, %d re-searched, %d expired, "
      "%d too small (%d Reads lost an entry too long for their capacity)\n",
      figures.dropped, figures.drained, figures.researched, figures.expired, figures.tooSmall, figures.tooSmallReads);
  std::fflush(stdout);
  std::lock_guard<std::mutex> held(failLock_);
  return failures_ == 0;
}

int Storm::SlotsLeft() const { return slotsLeft_; }

}  // namespace torva::stress
