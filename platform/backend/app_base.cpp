/*
 * Records the thread that constructs the application as its main thread, and passes every state
 * lookup and addition straight to the registry, which does its own locking.
 */
#include "tovik/backend/app_base.hpp"

#include <utility>

namespace tovik::platform::backend {

AppBase::AppBase(StateList states)
    : main_thread_(std::this_thread::get_id()), states_(std::move(states)) {}

std::shared_ptr<void> AppBase::find_state(std::type_index type) {
  return states_.find(type);
}

bool AppBase::add_state(std::type_index type, std::shared_ptr<void> object) {
  return states_.add(type, std::move(object));
}

}  // namespace tovik::platform::backend
