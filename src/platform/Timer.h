#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// A millisecond timer with an enabled flag, ticking through the window's event queue.
// An interval of 0 never ticks.
class Timer {
public:
  virtual ~Timer() = default;
  virtual void SetInterval(int32_t milliseconds) = 0;
  virtual int32_t Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetTickHandler(std::function<void()> onTick) = 0;
};

} // namespace platform
