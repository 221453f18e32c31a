// Hook-library entries of arbitrary lengths and contents through the Read
// transaction. The connector runs in this process on a simulated keyboard
// that never answers, with this fuzzer's hook library (entry_hook.h) beside
// it; each input is a script that the library's setupHook plays on the
// shared queue, under its mutex, as a hook library would: proper appends,
// and the faults a broken one can make (lengths outside 0..2048, counts out
// of range, entries that point into a slot, at a free slot, at a heap block,
// twice at one slot, announcements of nothing, a slot's data pointer moved).
//
// What Read must give is worked out here from the queue as the script left
// it, by the rule of queue_abi.h: the head of the repaired list, copied
// when its length fits `capacity` and 0..2048, else the documented code;
// and the result, the reason, the caller's buffer (a heap block of exactly
// `capacity` bytes), the entry list afterwards and every slot's bytes are
// compared with it. Foreign entries point at heap blocks smaller than a
// slot, so any use of one is an AddressSanitizer report.
//
// Input, read front to back (byte_reader.h):
//   flags     1 byte: low nibble 1 -> setupHook fails, 2 -> uninstallHook
//             fails; bit 4 -> a null buffer
//   capacity  2 bytes, signed
//   steps     until the input ends (at most 64), an opcode byte (modulo 8):
//     0  append an entry by the producer protocol: length (2 bytes, modulo
//        2049), then up to that many bytes (the rest a counting pattern)
//     1  set slot k's length: k (1 byte), length (4 bytes, signed)
//     2  set the count (4 bytes, signed)
//     3  list a foreign entry at the tail and announce it: kind, k (below)
//     4  write a foreign entry into entries[i]: i, kind, k
//     5  announce without appending
//     6  point slot k's data at a heap block: k
//     7  claim slot k without listing it: k
//   foreign entry kinds (modulo 8): 0 null, 1 a heap block, 2 slot k plus
//   k+1 bytes, 3 slot k's start whatever its state, 4 a copy of entries[k],
//   5 one past the last slot, 6 the queue object, 7 a slot's length field
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "connector/process_objects.h"
#include "connector/read.h"
#include "connector/session.h"
#include "entry_hook.h"
#include "queue/thread_safe_data_queue.h"
#include "torva/queue_abi.h"
#include "winsim/control.h"

namespace {

using torva::fuzz::ByteReader;

constexpr unsigned kVendor = 0x5F9;
constexpr unsigned kProduct = 0x2031;  // end-marked: no pause before a fetch
constexpr const char *kName = "TORVA\\05F9\\2031";
constexpr size_t kMaxSteps = 64;
constexpr int kSlots = TORVA_QUEUE_SLOT_COUNT;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "read entry: %s\n", what);
  std::abort();
}

// What one input does and what it leaves for the checks.
class Script {
 public:
  explicit Script(ByteReader &input) : input_(input) {
    const uint8_t flags = input.Byte();
    setupFails_ = (flags & 0x0F) == 1;
    uninstallFails_ = (flags & 0x0F) == 2;
    nullBuffer_ = (flags & 0x10) != 0;
    capacity_ = static_cast<int16_t>(input.U16());
  }

  int32_t Capacity() const { return capacity_; }
  bool NullBuffer() const { return nullBuffer_; }
  bool SetupFails() const { return setupFails_; }
  bool UninstallFails() const { return uninstallFails_; }
  bool SetupCalled() const { return setupCalled_; }
  int Announced() const { return announced_; }
  // The queue as setupHook left it.
  const TorvaSharedQueue &Before() const { return *before_; }

  torva::fuzz::EntryHookScript Hooks() {
    return {[](void *queue, void *self) {
              return static_cast<Script *>(self)->Setup(static_cast<TorvaSharedQueue *>(queue));
            },
            [](void *self) { return static_cast<Script *>(self)->uninstallFails_ ? 0 : 1; }, this};
  }

 private:
  int Setup(TorvaSharedQueue *queue) {
    setupCalled_ = true;
    if (WaitForSingleObject(queue->mutex, INFINITE) != WAIT_OBJECT_0) Fail("the queue's mutex could not be taken");
    for (size_t step = 0; step < kMaxSteps && !input_.Empty(); ++step) Step(*queue);
    before_.reset(new TorvaSharedQueue);
    std::memcpy(before_.get(), queue, sizeof *queue);
    ReleaseMutex(queue->mutex);
    return setupFails_ ? 0 : 1;
  }

  void Step(TorvaSharedQueue &queue) {
    switch (input_.Byte() % 8) {
      case 0:
        Append(queue);
        break;
      case 1: {
        TorvaQueueSlot &slot = queue.slots[input_.Byte() % kSlots];
        slot.length = static_cast<int32_t>(input_.U32());
        break;
      }
      case 2:
        queue.count = static_cast<int32_t>(input_.U32());
        break;
      case 3: {
        TorvaQueueSlot *entry = Foreign(queue);
        if (queue.count >= 0 && queue.count < kSlots) queue.entries[queue.count++] = entry;
        Announce(queue);
        break;
      }
      case 4: {
        const int index = input_.Byte() % kSlots;
        queue.entries[index] = Foreign(queue);
        break;
      }
      case 5:
        Announce(queue);
        break;
      case 6:
        queue.slots[input_.Byte() % kSlots].data = HeapBlock();
        break;
      default:
        torva_queue_slot_set_in_use(&queue.slots[input_.Byte() % kSlots], 1);
        break;
    }
  }

  // The producer protocol's steps 2 to 5 (the mutex is held).
  void Append(TorvaSharedQueue &queue) {
    const size_t length = input_.U16() % (TORVA_QUEUE_SLOT_CAPACITY + 1);
    TorvaQueueSlot *slot = torva_queue_claim_free_slot(&queue);
    if (slot == nullptr) return;
    for (size_t i = 0; i < length; ++i) slot->buffer[i] = static_cast<unsigned char>(i * 7 + 1);
    input_.Bytes(slot->buffer, length);
    slot->length = static_cast<int32_t>(length);
    // torva_queue_push trusts the count, which a step may have broken.
    const bool countInRange = queue.count >= 0 && queue.count <= kSlots;
    if (!countInRange || !torva_queue_push(&queue, slot)) torva_queue_release_slot(slot);
    Announce(queue);
  }

  void Announce(TorvaSharedQueue &queue) {
    if (ReleaseSemaphore(queue.semaphore, 1, nullptr)) ++announced_;
  }

  TorvaQueueSlot *Foreign(TorvaSharedQueue &queue) {
    const uint8_t kind = input_.Byte() % 8;
    const int k = input_.Byte() % kSlots;
    auto *slotBytes = reinterpret_cast<unsigned char *>(&queue.slots[k]);
    switch (kind) {
      case 0:
        return nullptr;
      case 1:
        return reinterpret_cast<TorvaQueueSlot *>(HeapBlock());
      case 2:
        return reinterpret_cast<TorvaQueueSlot *>(slotBytes + k + 1);
      case 3:
        return &queue.slots[k];
      case 4:
        return queue.entries[k];
      case 5:
        return &queue.slots[kSlots - 1] + 1;
      case 6:
        return reinterpret_cast<TorvaQueueSlot *>(&queue);
      default:
        return reinterpret_cast<TorvaQueueSlot *>(&queue.slots[k].length);
    }
  }

  // A block far smaller than a slot: reading an entry's bytes through it,
  // or copying a length's worth from it, leaves the block.
  unsigned char *HeapBlock() {
    blocks_.emplace_back(new unsigned char[24]());
    return blocks_.back().get();
  }

  ByteReader &input_;
  bool setupFails_ = false;
  bool uninstallFails_ = false;
  bool nullBuffer_ = false;
  int32_t capacity_ = 0;
  bool setupCalled_ = false;
  int announced_ = 0;
  std::unique_ptr<TorvaSharedQueue> before_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

// ---- what Read must give -------------------------------------------------------

struct Expected {
  int value = 0;
  DWORD reason = TORVA_ERROR_NONE;
  int head = -1;               // the slot taken, -1 for none
  std::vector<int> remaining;  // the slots still listed afterwards, in order
  bool listRepaired = false;   // the list was repaired (an entry was looked for)
};

// The repaired list of queue_abi.h: of the first count entries (count held
// to 0..16), those that are exactly a slot's start with the slot in use,
// each slot once.
std::vector<int> RepairedList(const TorvaSharedQueue &queue, const TorvaSharedQueue &addresses) {
  std::vector<int> kept;
  const int listed = queue.count < 0 ? 0 : queue.count > kSlots ? kSlots : queue.count;
  for (int i = 0; i < listed; ++i) {
    for (int k = 0; k < kSlots; ++k) {
      if (queue.entries[i] != &addresses.slots[k] || queue.slots[k].inUse == 0) continue;
      bool already = false;
      for (int seen : kept) already = already || seen == k;
      if (!already) kept.push_back(k);
    }
  }
  return kept;
}

Expected WhatReadGives(const Script &script, const TorvaSharedQueue &queue) {
  if (script.NullBuffer() && script.Capacity() > 0) return {-1, TORVA_ERROR_INVALID_ARGUMENT};
  if (script.SetupFails()) return {-2, TORVA_ERROR_HOOK_NOT_INSTALLED};
  Expected expected{0, TORVA_ERROR_TIMEOUT};
  if (script.Announced() > 0) {
    std::vector<int> kept = RepairedList(script.Before(), queue);
    expected.listRepaired = true;
    if (!kept.empty()) {
      expected.head = kept[0];
      expected.remaining.assign(kept.begin() + 1, kept.end());
    }
  }
  if (script.UninstallFails()) {
    expected.value = -3;
    expected.reason = TORVA_ERROR_HOOK_NOT_REMOVED;
    return expected;
  }
  if (expected.head < 0) return expected;
  const int32_t length = script.Before().slots[expected.head].length;
  if (length < 0 || length > TORVA_QUEUE_SLOT_CAPACITY) {
    expected.value = -1;
    expected.reason = TORVA_ERROR_BAD_ENTRY;
  } else if (length > script.Capacity()) {
    expected.value = -1;
    expected.reason = TORVA_ERROR_BUFFER_TOO_SMALL;
  } else {
    expected.value = length;
    expected.reason = TORVA_ERROR_NONE;
  }
  return expected;
}

// ---- the session ---------------------------------------------------------------

torva::fuzz::BindEntryHookFunction bindScript = nullptr;

// Back to an empty queue, every slot free and wiped, no announcement left,
// as the connector's own queue starts.
void EmptyQueue() {
  torva::ThreadSafeDataQueue &queue = torva::SharedQueue();
  if (WaitForSingleObject(queue.mutex, INFINITE) != WAIT_OBJECT_0) Fail("the queue's mutex could not be taken");
  for (torva::QueueSlot &slot : queue.slots) queue.ReleaseSlot(&slot);
  queue.count = 0;
  std::memset(queue.entries, 0, sizeof queue.entries);
  ReleaseMutex(queue.mutex);
  while (WaitForSingleObject(queue.semaphore, 0) == WAIT_OBJECT_0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  winsim_reset();
  if (winsim_plug(kVendor, kProduct, 9) <= 0) Fail("the keyboard could not be plugged");
  if (torva::OpenSession(kName).value != 1) Fail("the session could not be opened");
  // The connector has loaded the hook library beside this program.
  char path[4096];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) Fail("no program path");
  std::string directory(path, length);
  directory.erase(directory.find_last_of('/') + 1);
  const HMODULE hook = GetModuleHandleA((directory + "TorvaKeyHook.dll").c_str());
  if (hook == nullptr) Fail("the hook library is not loaded");
  bindScript = reinterpret_cast<torva::fuzz::BindEntryHookFunction>(GetProcAddress(hook, "entry_hook_bind"));
  if (bindScript == nullptr) Fail("the hook library lacks entry_hook_bind");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader input(data, size);
  Script script(input);
  const torva::fuzz::EntryHookScript hooks = script.Hooks();
  bindScript(&hooks);

  const int32_t capacity = script.Capacity();
  const size_t bufferSize = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  const std::unique_ptr<unsigned char[]> block(script.NullBuffer() ? nullptr : new unsigned char[bufferSize]);
  if (block) std::memset(block.get(), 0xAA, bufferSize);

  const torva::CallResult result = torva::ReadTransaction(block.get(), capacity, 0);
  bindScript(nullptr);

  torva::ThreadSafeDataQueue &queue = torva::SharedQueue();
  const TorvaSharedQueue &after = *reinterpret_cast<const TorvaSharedQueue *>(&queue);
  if (script.SetupCalled() != !(script.NullBuffer() && capacity > 0)) {
    Fail("setupHook called when it must not be, or not called");
  }
  if (!script.SetupCalled()) {
    if (result.value != -1 || result.lastError != TORVA_ERROR_INVALID_ARGUMENT) Fail("a null buffer not refused");
    return 0;
  }
  const Expected expected = WhatReadGives(script, after);
  if (result.value != expected.value || result.lastError != expected.reason) {
    std::fprintf(stderr, "Read gave %d (reason %u), expected %d (reason %u)\n", result.value,
                 static_cast<unsigned>(result.lastError), expected.value, static_cast<unsigned>(expected.reason));
    Fail("wrong result");
  }

  // The caller's buffer: the entry's bytes on success, else untouched.
  const TorvaSharedQueue &before = script.Before();
  for (size_t i = 0; i < bufferSize; ++i) {
    const bool copied = expected.value > 0 && i < static_cast<size_t>(expected.value);
    const unsigned char want = copied ? before.slots[expected.head].buffer[i] : 0xAA;
    if (block[i] != want) Fail(copied ? "copied bytes differ from the entry" : "wrote outside the entry's bytes");
  }

  // The queue: the head taken off and wiped, the repaired rest listed, and
  // no other slot touched.
  if (expected.listRepaired) {
    if (after.count != static_cast<int32_t>(expected.remaining.size())) Fail("wrong count after the repair");
    for (size_t i = 0; i < expected.remaining.size(); ++i) {
      if (after.entries[i] != &after.slots[expected.remaining[i]]) Fail("wrong entry list after the repair");
    }
  } else if (after.count != before.count || std::memcmp(after.entries, before.entries, sizeof after.entries) != 0) {
    Fail("the entry list changed without a look for an entry");
  }
  for (int k = 0; k < kSlots; ++k) {
    const TorvaQueueSlot &slot = after.slots[k];
    if (k == expected.head) {
      if (slot.inUse != 0 || slot.length != 0 || slot.data != slot.buffer) Fail("the taken slot was not released");
      for (unsigned char b : slot.buffer) {
        if (b != 0) Fail("the taken slot was not wiped");
      }
    } else if (std::memcmp(&slot, &before.slots[k], sizeof slot) != 0) {
      Fail("a slot that was not taken changed");
    }
  }
  EmptyQueue();
  return 0;
}
