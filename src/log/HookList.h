#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Log {

// The functions that other objects hang on one of the log's events. Each is added through a
// Registration that removes it when it ends, so no caller has to remember to unhook itself
// and a hook never outlives the object it calls into. The functions are called outside the
// list's lock, so one may add or remove hooks, or write to the log, from inside.
template <typename... Args> class HookList {
public:
  // Removes its function from the list when it ends. It must end before the list does.
  class [[nodiscard]] Registration {
  public:
    Registration() = default;
    Registration(HookList* list, uint64_t id) : list_(list), id_(id) {}
    ~Registration() { Reset(); }
    Registration(Registration&& other) noexcept
        : list_(std::exchange(other.list_, nullptr)), id_(other.id_) {}
    Registration& operator=(Registration&& other) noexcept {
      if (this != &other) {
        Reset();
        list_ = std::exchange(other.list_, nullptr);
        id_ = other.id_;
      }
      return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Removes the function now; safe to repeat.
    void Reset() {
      if (list_ != nullptr) {
        std::exchange(list_, nullptr)->Remove(id_);
      }
    }

  private:
    HookList* list_ = nullptr;
    uint64_t id_ = 0;
  };

  Registration Add(std::function<void(Args...)> function) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = ++lastId_;
    hooks_.push_back({id, std::move(function)});
    return Registration(this, id);
  }

  bool Empty() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return hooks_.empty();
  }

  // Calls every function in the order they were added. A function that raises does not keep
  // the others from their call.
  void Call(const Args&... args) const noexcept {
    std::vector<Hook> hooks;
    try {
      const std::lock_guard<std::mutex> lock(mutex_);
      hooks = hooks_;
    } catch (...) {
      return; // no memory left for the copy: nobody hears of this one
    }
    for (const Hook& hook : hooks) {
      try {
        hook.function(args...);
      } catch (...) {
      }
    }
  }

private:
  struct Hook {
    uint64_t id;
    std::function<void(Args...)> function;
  };

  void Remove(uint64_t id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(hooks_, [id](const Hook& hook) { return hook.id == id; });
  }

  mutable std::mutex mutex_;
  std::vector<Hook> hooks_;
  uint64_t lastId_ = 0;
};

} // namespace Log
