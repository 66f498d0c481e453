// A point in monotonic time by which an operation must be done.
#ifndef NAVRELIO_DEADLINE_H
#define NAVRELIO_DEADLINE_H

#include <chrono>
#include <cstdint>

namespace navrelio {

class Deadline {
  public:
    explicit Deadline(uint32_t timeoutMs)
        : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // Milliseconds left, rounded up so that a poll() never wakes a hair too early; 0 when past.
    int RemainingMs() const {
        const auto left = m_end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

  private:
    std::chrono::steady_clock::time_point m_end;
};

}  // namespace navrelio

#endif
