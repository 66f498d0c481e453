// One IPP request to a CUPS server and its whole answer, within a deadline.
//
// libcups's own reading of an answer (cupsDoRequest) takes each length and value of the
// answer from the socket with a system call of its own: about 38,000 reads for a list of
// 1,000 queues, most of the client's time. The exchange here sends the request and waits
// for the reply as libcups does, then reads the answer through a buffer of 64 KiB; an
// answer that needs more than that (authentication, an upgrade to encryption) is left to
// libcups's full handling.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace platform::detail {

struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDelete>;

// The largest answer read: a list of thousands of queues with their media takes a few MiB,
// and a server that never stops answering must not fill the memory.
inline constexpr std::size_t kMaxCupsAnswerBytes = 16 * 1024 * 1024;

// How an exchange ended without an answer, when that was not the server's own failure.
enum class CupsExchangeStop {
    None,
    TimedOut,   // the deadline came first
    Cancelled,  // the run was cancelled (RunCancelRequested)
    TooLarge,   // the answer's body passed kMaxCupsAnswerBytes
};

struct CupsExchangeResult {
    IppMessage answer;  // null when none was read
    std::string error;  // why, when there is no answer
    CupsExchangeStop stop = CupsExchangeStop::None;
};

// Sends `request` to the resource "/" of `http` and reads the answer. A connection still
// busy at `deadline`, or when the run is cancelled, is shut down (the cancel request is seen
// within 50 ms), so a server that accepts and then stays silent or trickles ends the
// exchange then; an answer larger than kMaxCupsAnswerBytes is refused.
CupsExchangeResult ExchangeWithCups(http_t* http, IppMessage request,
                                    std::chrono::steady_clock::time_point deadline);

}  // namespace platform::detail
