#include "platform/process_configuration.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Every configuration read stays for the life of the process, linked from the latest: callers
// hold references, and a thread still running while the process ends may ask (no destructor
// runs at exit). Only tests read again, so the chain is one long in a run.
struct ReadConfiguration {
    ProcessConfiguration configuration;
    const ReadConfiguration* previous;
};

std::mutex g_readMutex;
std::atomic<const ReadConfiguration*> g_current{nullptr};

const ProcessConfiguration& ReadLocked() {
    auto read = std::make_unique<const ReadConfiguration>(
        ReadConfiguration{FromEnvironment(), g_current.load(std::memory_order_relaxed)});
    g_current.store(read.get(), std::memory_order_release);
    return read.release()->configuration;
}

}  // namespace

const ProcessConfiguration& Configuration() {
    if (const ReadConfiguration* current = g_current.load(std::memory_order_acquire)) {
        return current->configuration;
    }
    const std::lock_guard lock(g_readMutex);
    if (const ReadConfiguration* current = g_current.load(std::memory_order_acquire)) {
        return current->configuration;
    }
    return ReadLocked();
}

void RereadConfigurationForTesting() {
    const std::lock_guard lock(g_readMutex);
    ReadLocked();
}

}  // namespace platform
