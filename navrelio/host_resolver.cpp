#include "navrelio/host_resolver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace navrelio {
namespace {

std::atomic<LookupFunction> g_lookup{nullptr};
std::atomic<int> g_inFlight{0};

addrinfo StreamHints(int extraFlags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | extraFlags;
    return hints;
}

// What the caller and the helper share. Whoever is last to let go frees it; a late answer
// that nobody waits for any more is freed by the helper.
struct Lookup {
    std::string host;
    std::string service;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    addrinfo* result = nullptr;
};

void RunLookup(const std::shared_ptr<Lookup>& lookup) {
    const LookupFunction function = g_lookup.load();
    const addrinfo hints = StreamHints(0);
    addrinfo* found = nullptr;
    const int status = (function != nullptr ? function : ::getaddrinfo)(
        lookup->host.c_str(), lookup->service.c_str(), &hints, &found);
    if (status != 0) found = nullptr;
    {
        const std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (found != nullptr) ::freeaddrinfo(found);
        } else {
            lookup->result = found;
        }
        lookup->finished = true;
    }
    lookup->done.notify_one();
    g_inFlight.fetch_sub(1);
}

}  // namespace

int LookupsInFlight() {
    return g_inFlight.load();
}

void SetLookupFunctionForTesting(LookupFunction lookup) {
    g_lookup.store(lookup);
}

AddressList ResolveStreamAddresses(const std::string& host, std::uint16_t port,
                                   const Deadline& deadline) {
    const std::string service = std::to_string(port);
    // A numeric address needs no name server: no helper, no wait.
    const addrinfo numeric = StreamHints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found);
    if (status == 0) return AddressList(found);
    if (status != EAI_NONAME || deadline.Passed()) return nullptr;

    // Each abandoned lookup holds a thread until the name server gives up; a printer that is
    // asked again and again must not pile them up.
    if (g_inFlight.fetch_add(1) >= kMaxAbandonedLookups) {
        g_inFlight.fetch_sub(1);
        return nullptr;
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->service = service;
    try {
        std::thread(RunLookup, lookup).detach();
    } catch (const std::system_error&) {
        g_inFlight.fetch_sub(1);
        return nullptr;
    }

    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        const int left = deadline.RemainingMs();
        if (left <= 0) break;
        lookup->done.wait_for(lock, std::chrono::milliseconds(left));
    }
    if (!lookup->finished) {
        lookup->abandoned = true;
        return nullptr;
    }
    return AddressList(std::exchange(lookup->result, nullptr));
}

}  // namespace navrelio
