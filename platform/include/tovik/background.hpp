#pragma once
// The background task runner: a job runs on a worker thread, and what it gave, or that it
// gave nothing, is handed on from there.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tovik/threads.hpp"

namespace tovik::platform {

// Runs `job` on a detached worker, then `done` on that worker. `done` receives nullopt
// when the job ended without a result: it threw instead of returning.
template <typename T>
void run_in_background(std::function<T()> job, std::function<void(std::optional<T>)> done);

// The untyped runner beneath: `work` runs, and `after` runs once `work` has ended,
// whether it returned or threw.
void run_then(std::function<void()> work, std::function<void()> after);

template <typename T>
void run_in_background(std::function<T()> job, std::function<void(std::optional<T>)> done) {
  auto result = std::make_shared<std::optional<T>>();
  run_then([job = std::move(job), result] { result->emplace(job()); },
           [done = std::move(done), result] { done(std::move(*result)); });
}

}  // namespace tovik::platform
