// Arming and spending the focus guard.

#include "quick_search/focus_guard.hpp"

#include <utility>

namespace tovik::quick_search {

void arm_focus_guard(FocusGuard& guard) {
  auto deadline = guard.FOCUS_GUARD.lock();
  if (deadline.broken()) return;
  *deadline = guard.now() + kFocusGuardSpan;
}

bool spend_focus_guard(FocusGuard& guard) {
  std::optional<Clock::time_point> deadline;
  {
    auto held = guard.FOCUS_GUARD.lock();
    if (held.broken()) return false;
    deadline = std::exchange(*held, std::nullopt);  // spent, whether early or late
  }
  return deadline && guard.now() < *deadline;
}

}  // namespace tovik::quick_search
