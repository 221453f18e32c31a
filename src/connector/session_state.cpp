#include "connector/session_state.h"

namespace torva {

Session &Session::Instance() {
  static Session session;
  return session;
}

NotificationTrampolineFunction SessionTrampoline() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  return session.State().trampoline;
}

void Session::WaitForNoHookUsers(std::unique_lock<Mutex> &held) {
  usersLeft_.wait(held, [this] { return state_.hookUsers == 0; });
}

HookUse::~HookUse() {
  if (!active_) return;
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.lock_);
  session.state_.hookUsers -= 1;
  if (isRead_) session.state_.readInProgress = false;
  session.usersLeft_.notify_all();
}

void HookUse::TakeLocked(SessionState &state) {
  state.hookUsers += 1;
  hooks_ = state.hooks;
  interruptEvent_ = state.interruptEvent;
  sessionOpen_ = state.deviceSessionOpen && state.openReported;
  interruptsAtBegin_ = state.interruptsGiven;
  active_ = true;
}

void HookUse::Begin() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.lock_);
  TakeLocked(session.state_);
}

HookUse::ReadStart HookUse::BeginRead() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.lock_);
  SessionState &state = session.state_;
  if (state.readInProgress) return ReadStart::AnotherRead;
  if (state.closing) return ReadStart::Closing;
  if (state.detaching) return ReadStart::Detaching;
  state.readInProgress = true;
  isRead_ = true;
  TakeLocked(state);
  return ReadStart::Started;
}

bool HookUse::TearingDown() const {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.lock_);
  return session.state_.TearingDown();
}

}  // namespace torva
