#pragma once
// A value behind a mutex that remembers when a holder left its section by an exception.
// Such a lock stays broken for good: later holders still get the value, but are told,
// so that each site can take its own fallback instead of trusting half-done state.

#include <exception>
#include <mutex>
#include <utility>

namespace tovik {

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
    }
    // True when an earlier holder failed inside its section.
    bool broken() const { return broken_at_entry_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner),
          hold_(owner->mutex_),
          broken_at_entry_(owner->broken_),
          exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> hold_;
    bool broken_at_entry_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock as long as it takes.
  Lock lock() { return Lock(this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool broken_ = false;  // written and read only with mutex_ held
};

// A lock that guards no data.
struct Nothing {};
using GuardedLock = Guarded<Nothing>;

}  // namespace tovik
