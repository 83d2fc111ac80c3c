#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

// A coroutine that returns a T: started by its owner (Start) or awaited by another Task, it
// runs on the window's thread and suspends at each co_await of outside work, so that the
// window's events are handled at the top of the event loop in between. Destroying the Task
// destroys a suspended coroutine; the outside work it awaited then finds nobody to resume.
template <typename T> class [[nodiscard]] Task {
public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle finished) noexcept {
      promise_type& promise = finished.promise();
      if (promise.continuation) {
        return promise.continuation;
      }
      // Taken out first: the owner may destroy the Task, and with it this frame, inside it.
      if (std::function<void()> finishedCallback = std::move(promise.finished)) {
        finishedCallback();
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };

  struct promise_type {
    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_value(T value) { result.template emplace<1>(std::move(value)); }
    void unhandled_exception() { result.template emplace<2>(std::current_exception()); }

    std::variant<std::monostate, T, std::exception_ptr> result;
    std::coroutine_handle<> continuation;
    std::function<void()> finished;
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Destroy(); }

  // Runs the coroutine up to its first suspension; finished runs on its end, when Result is
  // ready. finished may destroy the Task.
  void Start(std::function<void()> finished) {
    handle_.promise().finished = std::move(finished);
    handle_.resume();
  }
  bool Done() const { return handle_ && handle_.done(); }
  // What the coroutine returned; raises what it raised. Once, after it has finished.
  T Result() {
    auto& result = handle_.promise().result;
    if (result.index() == 2) {
      std::rethrow_exception(std::get<2>(result));
    }
    return std::move(std::get<1>(result));
  }

  // Awaited by another Task: runs this one, then resumes the awaiting one with the result.
  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().continuation = awaiting;
        return handle;
      }
      T await_resume() {
        auto& result = handle.promise().result;
        if (result.index() == 2) {
          std::rethrow_exception(std::get<2>(result));
        }
        return std::move(std::get<1>(result));
      }
    };
    return Awaiter{handle_};
  }

private:
  explicit Task(Handle handle) : handle_(handle) {}
  void Destroy() {
    if (handle_) {
      std::exchange(handle_, {}).destroy();
    }
  }

  Handle handle_;
};

namespace task_detail {

template <typename T> struct CallbackState {
  std::coroutine_handle<> awaiting;
  std::variant<std::monostate, T, std::exception_ptr> outcome;
  bool starting = false;
};

// What the outside work calls once it is done: with its value, or with what it raised.
template <typename T> class Resume {
public:
  explicit Resume(std::weak_ptr<CallbackState<T>> state) : state_(std::move(state)) {}
  void operator()(T value) const { Finish<1>(std::move(value)); }
  void operator()(std::exception_ptr error) const { Finish<2>(std::move(error)); }

private:
  template <size_t Index, typename Value> void Finish(Value value) const {
    const std::shared_ptr<CallbackState<T>> live = state_.lock();
    if (!live || live->outcome.index() != 0) {
      return;
    }
    live->outcome.template emplace<Index>(std::move(value));
    if (!live->starting) {
      live->awaiting.resume();
    }
  }

  std::weak_ptr<CallbackState<T>> state_;
};

template <typename T, typename Start> struct CallbackAwaiter {
  Start start;
  std::shared_ptr<CallbackState<T>> state = std::make_shared<CallbackState<T>>();

  bool await_ready() noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting) {
    state->awaiting = awaiting;
    state->starting = true;
    start(Resume<T>(state));
    state->starting = false;
    return state->outcome.index() == 0;
  }
  T await_resume() {
    if (state->outcome.index() == 2) {
      std::rethrow_exception(std::get<2>(state->outcome));
    }
    return std::move(std::get<1>(state->outcome));
  }
};

} // namespace task_detail

// Awaits outside work that reports its end through a callback: start(resume) begins the
// work, and the work calls resume(value), or resume(error) with what it raised, once, later,
// on the window's thread; the co_await then gives the value or raises the error. A resume
// that comes after the awaiting coroutine was destroyed does nothing; one that comes inside
// start itself does not suspend at all; a second one is ignored.
template <typename T, typename Start> auto AwaitCallback(Start start) {
  return task_detail::CallbackAwaiter<T, Start>{std::move(start)};
}
