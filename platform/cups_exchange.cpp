#include "platform/cups_exchange.h"

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/debug_trace.h"
#include "platform/ipp_value_cap.h"
#include "platform/run_cancel.h"

namespace platform::detail {
namespace {

// How often a waiting exchange looks at the run's cancel request.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

// Ends a CUPS exchange that is still running at its deadline, or when the run is cancelled,
// by shutting its connection down. (libcups's own time-out callback would do it too, but it
// makes every read of a large answer poll first: 1,000 queues took 200 ms instead of 80.)
class ExchangeWatchdog {
  public:
    ExchangeWatchdog(http_t* http, std::chrono::steady_clock::time_point deadline)
        : m_thread([this, http, deadline] {
              std::unique_lock lock(m_mutex);
              while (!m_done) {
                  const auto now = std::chrono::steady_clock::now();
                  const CupsExchangeStop why = now >= deadline        ? CupsExchangeStop::TimedOut
                                               : RunCancelRequested() ? CupsExchangeStop::Cancelled
                                                                      : CupsExchangeStop::None;
                  if (why != CupsExchangeStop::None) {
                      m_why = why;
                      ::shutdown(httpGetFd(http), SHUT_RDWR);
                      return;
                  }
                  m_cv.wait_until(lock, std::min(deadline, now + kCancelPoll));
              }
          }) {}
    ~ExchangeWatchdog() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    ExchangeWatchdog(const ExchangeWatchdog&) = delete;
    ExchangeWatchdog& operator=(const ExchangeWatchdog&) = delete;

    // Why the connection was shut down; None while it was not.
    CupsExchangeStop Why() {
        const std::lock_guard lock(m_mutex);
        return m_why;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    CupsExchangeStop m_why = CupsExchangeStop::None;
    std::thread m_thread;  // last: it starts once the members it uses exist
};

// Serves the IPP reader's small reads (a tag, a length, a name) from large reads of the
// answer's body, with the values beyond kMaxIppValuesPerAttribute of an attribute left out.
// httpRead2 never reads past the body, so nothing after it is taken.
class BufferedAnswer {
  public:
    explicit BufferedAnswer(http_t* http) : m_http(http), m_buffer(64 * 1024) {}

    static ssize_t Read(void* context, ipp_uchar_t* out, size_t length) {
        return static_cast<BufferedAnswer*>(context)->Fill(out, length);
    }

    bool TooLarge() const { return m_tooLarge; }
    std::size_t ValuesLeftOut() const { return m_cap.LeftOut(); }

  private:
    // All `length` bytes unless the body ends or fails first (the reader then stops).
    ssize_t Fill(ipp_uchar_t* out, size_t length) {
        size_t done = 0;
        while (done < length) {
            if (m_begin == m_kept.size()) {
                const ssize_t got = httpRead2(m_http, m_buffer.data(), m_buffer.size());
                if (got <= 0) return done > 0 ? static_cast<ssize_t>(done) : got;
                m_total += static_cast<std::size_t>(got);
                if (m_total > kMaxCupsAnswerBytes) {
                    m_tooLarge = true;
                    return -1;
                }
                m_kept.clear();
                m_begin = 0;
                m_cap.Feed(m_buffer.data(), static_cast<std::size_t>(got), m_kept);
                continue;
            }
            const size_t part = std::min(length - done, m_kept.size() - m_begin);
            std::memcpy(out + done, m_kept.data() + m_begin, part);
            m_begin += part;
            done += part;
        }
        return static_cast<ssize_t>(done);
    }

    http_t* m_http;
    std::vector<char> m_buffer;
    IppValueCap m_cap;
    std::string m_kept;  // what the cap kept of the latest read
    size_t m_begin = 0;
    std::size_t m_total = 0;
    bool m_tooLarge = false;
};

std::string TooLargeText() {
    return "the answer is larger than " + std::to_string(kMaxCupsAnswerBytes / (1024 * 1024)) +
           " MiB";
}

std::string HttpFailure(http_t* http, http_status_t status) {
    if (status == HTTP_STATUS_ERROR) {
        const int error = httpError(http);
        return error != 0 ? std::strerror(error) : "the connection failed";
    }
    return httpStatus(status);
}

// The exchange itself, under a watchdog of the caller's.
CupsExchangeResult Exchange(http_t* http, IppMessage request) {
    CupsExchangeResult result;
    // Send, then wait past "100 Continue" for the reply, as cupsDoRequest does.
    http_status_t status = cupsSendRequest(http, request.get(), "/", ippLength(request.get()));
    if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK) {
        do {
            status = httpUpdate(http);
        } while (status == HTTP_STATUS_CONTINUE);
    }
    if (status == HTTP_STATUS_OK) {
        if (httpGetLength2(http) > static_cast<off_t>(kMaxCupsAnswerBytes)) {
            result.error = TooLargeText();
            result.stop = CupsExchangeStop::TooLarge;
            return result;
        }
        IppMessage answer(ippNew());
        BufferedAnswer body(http);
        ipp_state_t state = IPP_STATE_IDLE;
        do {
            state = ippReadIO(&body, BufferedAnswer::Read, 1, nullptr, answer.get());
        } while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
        if (body.ValuesLeftOut() > 0) {
            DebugTrace("cups: %zu values left out beyond the first %zu of an attribute",
                       body.ValuesLeftOut(), kMaxIppValuesPerAttribute);
        }
        if (body.TooLarge()) {
            result.error = TooLargeText();
            result.stop = CupsExchangeStop::TooLarge;
        } else if (state == IPP_STATE_ERROR) {
            result.error = "the answer could not be read";
        } else {
            result.answer = std::move(answer);
        }
        return result;
    }
    if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_UPGRADE_REQUIRED) {
        // The server wants credentials or encryption first: libcups knows how to ask again.
        httpFlush(http);
        result.answer.reset(cupsDoRequest(http, request.release(), "/"));
        if (!result.answer) result.error = cupsLastErrorString();
        return result;
    }
    result.error = HttpFailure(http, status);
    return result;
}

}  // namespace

CupsExchangeResult ExchangeWithCups(http_t* http, IppMessage request,
                                    std::chrono::steady_clock::time_point deadline) {
    ExchangeWatchdog watchdog(http, deadline);
    CupsExchangeResult result = Exchange(http, std::move(request));
    if (!result.answer && result.stop == CupsExchangeStop::None) {
        // A shut-down connection reads as any failure: say what shut it down.
        if (const CupsExchangeStop why = watchdog.Why(); why != CupsExchangeStop::None) {
            result.stop = why;
            result.error = why == CupsExchangeStop::TimedOut ? "no answer before the deadline"
                                                             : "the run was cancelled";
        }
    }
    return result;
}

}  // namespace platform::detail
