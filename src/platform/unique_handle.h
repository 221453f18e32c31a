// One owner for every kind of platform handle: a move-only holder that
// releases its handle when it goes, or earlier by reset(). What kind of
// handle it holds is a traits type with three members:
//
//   using Handle = ...;                  // the handle's type
//   static Handle Invalid();             // the value that holds nothing
//   static void Close(Handle handle);    // gives a valid handle back
//
// The empty value is a function rather than a template constant because
// INVALID_HANDLE_VALUE is a cast, which no constant expression may hold, and
// Close is a function rather than a pointer to the platform call because the
// SDK's imported functions have no constant address.
#pragma once

namespace torva {

template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : held_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(const UniqueHandle &) = delete;
  UniqueHandle &operator=(const UniqueHandle &) = delete;
  UniqueHandle(UniqueHandle &&other) noexcept : held_(other.release()) {}
  // Safe onto itself too: the handle is released before reset sees it.
  UniqueHandle &operator=(UniqueHandle &&other) noexcept {
    reset(other.release());
    return *this;
  }

  Handle get() const { return held_; }
  explicit operator bool() const { return held_ != Traits::Invalid(); }

  // Gives the handle up without closing it.
  Handle release() {
    const Handle handle = held_;
    held_ = Traits::Invalid();
    return handle;
  }

  // Closes the handle held (if any), then holds `handle`.
  void reset(Handle handle = Traits::Invalid()) {
    const Handle previous = held_;
    held_ = handle;
    if (previous != Traits::Invalid()) Traits::Close(previous);
  }

  // For a call that returns a handle through a pointer: closes the handle
  // held (if any) and gives the address to write the new one to.
  Handle *put() {
    reset();
    return &held_;
  }

 private:
  Handle held_ = Traits::Invalid();
};

}  // namespace torva
