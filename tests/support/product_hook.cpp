#include "support/product_hook.h"

#include "platform/proc_address.h"
#include "support/connector_install.h"

namespace torva::test {

ProductHook::ProductHook(HookDoubleControl &control)
    : control_(control),
      module_(LoadLibraryA(HookLibraryFile(HookLibrary::Real).c_str())),
      armed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (module_ == nullptr || armed_ == nullptr) return;
  auto setup = LookupProc<int (*)(void *)>(module_, "setupHook");
  auto uninstall = LookupProc<int (*)()>(module_, "uninstallHook");
  auto clear = LookupProc<int (*)()>(module_, "clearData");
  auto beginSession = LookupProc<int (*)()>(module_, "beginSession");
  auto endSession = LookupProc<int (*)()>(module_, "endSession");
  auto resetCapsLock = LookupProc<int (*)()>(module_, "ResetCapsLockFlag");
  if (setup == nullptr || uninstall == nullptr || clear == nullptr || beginSession == nullptr ||
      endSession == nullptr || resetCapsLock == nullptr)
    return;
  control_.armedEvent = armed_;
  control_.forwardResetCapsLockFlag = resetCapsLock;
  control_.forwardBeginSession = beginSession;
  control_.forwardEndSession = endSession;
  control_.forwardClearData = clear;
  control_.forwardUninstallHook = uninstall;
  control_.forwardSetupHook = setup;
  ready_ = true;
}

ProductHook::~ProductHook() {
  control_.forwardSetupHook = nullptr;
  control_.forwardUninstallHook = nullptr;
  control_.forwardClearData = nullptr;
  control_.forwardEndSession = nullptr;
  control_.forwardBeginSession = nullptr;
  control_.forwardResetCapsLockFlag = nullptr;
  control_.armedEvent = nullptr;
  if (armed_ != nullptr) CloseHandle(armed_);
  if (module_ != nullptr) FreeLibrary(module_);
}

void ProductHook::ForgetArming() { ResetEvent(armed_); }

bool ProductHook::WaitUntilArmed(DWORD milliseconds) {
  return WaitForSingleObject(armed_, milliseconds) == WAIT_OBJECT_0;
}

int ProductHook::Arms() const { return control_.calls[test::kSetupHook].load(); }

TorvaSharedQueue *ProductHook::Queue() const { return static_cast<TorvaSharedQueue *>(control_.lastQueue.load()); }

}  // namespace torva::test
