#include "sendora/system/descriptor_table.h"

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
    const int high = ::fcntl(base, F_DUPFD_CLOEXEC, count - 1);
    if (high >= 0) ::close(high);
    ::close(base);
}

}  // namespace sendora

namespace sendora {

int RaiseOpenFileLimit(int wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    const rlim_t want = static_cast<rlim_t>(wanted);
    if (limit.rlim_cur < want) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max > want ? want : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur > want ? wanted : static_cast<int>(limit.rlim_cur);
}

}  // namespace sendora
