#include "testsupport/fake_clock.h"

namespace testsupport {

void FakeClock::Advance(std::uint32_t ms) {
    m_now += ms;
}  // unsigned: wraps at 2^32

}  // namespace testsupport
