#pragma once
// What every backend's application object has in common: the main thread, which is the
// thread that made it, and the state registry.

#include <memory>
#include <thread>
#include <typeindex>

#include "tovik/app.hpp"
#include "tovik/backend/state_registry.hpp"

namespace tovik::platform::backend {

class AppBase : public App {
 public:
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  std::thread::id main_thread() const { return main_thread_; }

 protected:
  // The calling thread becomes the main thread; `states` are registered in order.
  explicit AppBase(StateList states);

  std::shared_ptr<void> find_state(std::type_index type) final;
  bool add_state(std::type_index type, std::shared_ptr<void> object) final;

 private:
  const std::thread::id main_thread_;
  StateRegistry states_;
};

}  // namespace tovik::platform::backend
