#pragma once
// How long a test waits, unless it says otherwise, for what another thread should do.

#include <chrono>

namespace tovik::fake {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDefaultWait = 10s;

}  // namespace tovik::fake
