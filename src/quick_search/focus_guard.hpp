#pragma once
// The focus guard: for a short while after the quick window is shown or opened, the next
// focus gain of another shell window gives the focus back to it, once.

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "common/guarded.hpp"

namespace tovik::quick_search {

using Clock = std::chrono::steady_clock;

// How long after a show or open the quick window gets the focus back once.
inline constexpr std::chrono::nanoseconds kFocusGuardSpan =
    std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

struct FocusGuard {
  using Now = std::function<Clock::time_point()>;
  explicit FocusGuard(Now clock = &Clock::now) : now(std::move(clock)) {}

  // The pending deadline, if any.
  Guarded<std::optional<Clock::time_point>> FOCUS_GUARD;
  // The monotonic clock the deadline is read by, unless a test hands in its own.
  Now now;
};

// Sets the deadline to now plus the span, replacing any earlier one. A broken lock
// writes nothing.
void arm_focus_guard(FocusGuard& guard);

// Takes the deadline, leaving none behind, whether or not it has passed: true when there
// was one and now is before it. A broken lock takes nothing and gives false.
bool spend_focus_guard(FocusGuard& guard);

}  // namespace tovik::quick_search
