#include "platform/process_configuration.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <mutex>

namespace platform {
namespace {

ProcessConfiguration FromEnvironment() {
    ProcessConfiguration read;
    if (const char* root = std::getenv("SENDORA_SYSTEM_ROOT"); root != nullptr && root[0] != '\0') {
        read.systemRoot = root;
    }
    if (const char* spooler = std::getenv("SENDORA_SPOOLER")) read.spooler = spooler;
    const char* debug = std::getenv("SENDORA_DEBUG");
    read.debug = debug != nullptr && debug[0] != '\0' && std::strcmp(debug, "0") != 0;
    return read;
}

std::mutex g_readMutex;
// Every configuration read is kept, since callers hold references; only tests read again.
std::forward_list<ProcessConfiguration> g_read;
std::atomic<const ProcessConfiguration*> g_current{nullptr};

const ProcessConfiguration& ReadLocked() {
    g_read.push_front(FromEnvironment());
    g_current.store(&g_read.front(), std::memory_order_release);
    return g_read.front();
}

}  // namespace

const ProcessConfiguration& Configuration() {
    if (const ProcessConfiguration* current = g_current.load(std::memory_order_acquire)) {
        return *current;
    }
    const std::lock_guard lock(g_readMutex);
    if (const ProcessConfiguration* current = g_current.load(std::memory_order_acquire)) {
        return *current;
    }
    return ReadLocked();
}

void RereadConfigurationForTesting() {
    const std::lock_guard lock(g_readMutex);
    ReadLocked();
}

}  // namespace platform
