/*
 * Forces the descriptor table to grow by briefly duplicating a /dev/null descriptor to a high
 * number.
 */
#include "sendora/app/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sendora {

void ReserveDescriptorTable(int count) {
    rlimit limit{};
    if (count < 1 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(count) > limit.rlim_cur) {
        count = static_cast<int>(limit.rlim_cur);
    }
    const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (base < 0) return;
    // F_DUPFD_CLOEXEC takes the lowest free number from count - 1 upwards, so a descriptor already
    // open there is left alone.
    const int high = ::fcntl(base, F_DUPFD_CLOEXEC, count - 1);
    if (high >= 0) ::close(high);
    ::close(base);
}

}  // namespace sendora
