/*
 * Maps each type to one shared object under a mutex; emplace never overwrites, so the first object
 * given for a type stays, both at construction and in add().
 */
#include "tovik/backend/state_registry.hpp"

#include <utility>

namespace tovik::platform::backend {

// Takes no lock, since no other thread can reach the registry before it is built.
StateRegistry::StateRegistry(StateList initial) {
  for (auto& [type, object] : initial) objects_.emplace(type, std::move(object));
}

std::shared_ptr<void> StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(type);
  return it == objects_.end() ? nullptr : it->second;
}

bool StateRegistry::add(std::type_index type, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  return objects_.emplace(type, std::move(object)).second;
}

}  // namespace tovik::platform::backend
