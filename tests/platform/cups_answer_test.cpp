// The CUPS back end reading large answers: a loopback server answers every request with one
// prepared CUPS-Get-Printers answer of thousands of queues (far beyond one read of the
// client's buffer), sent whole with a length, in chunks, or cut off in the middle.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/cups_budget.h"
#include "platform/process_configuration.h"
#include "platform/run_cancel.h"
#include "platform/spooler.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::PrinterInfo;
using platform::SpoolerResult;

// Large enough that the prepared answer passes the 256 KiB the first test asks for, which takes
// just over 131 bytes a queue.
constexpr int kQueues = 2000;

// Counting from 10000 keeps every name the same length, Q10000 to Q11999, so sorting by name and
// the order in the answer agree, and the test can compare entry i with QueueName(i).
std::string QueueName(int i) {
    std::string name = "Q";
    name += std::to_string(10000 + i);
    return name;
}

// The write callback of ippWriteIO, with the std::string as its context. Returning the full length
// says that all bytes were taken; anything less would make ippWriteIO give up.
ssize_t AppendTo(void* context, ipp_uchar_t* data, size_t length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

// A CUPS-Get-Printers answer as cupsd gives it: each queue's attributes after a separator.
std::string QueueListAnswer(ipp_status_t status = IPP_STATUS_OK, int queues = kQueues,
                            const char* message = nullptr) {
    ipp_t* answer = ippNew();
    ippSetVersion(answer, 2, 0);
    ippSetStatusCode(answer, status);
    // The id is fixed because the bytes are prepared before any request has arrived.
    ippSetRequestId(answer, 1);
    // IPP wants the charset first and the natural language second in the operation group, ahead of
    // every other attribute.
    ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                 "utf-8");
    ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
                 nullptr, "en");
    // Without a message the client has only the status code to explain a refusal.
    if (message != nullptr) {
        ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, message);
    }
    static const char* const kMedia[] = {"oe_102x51mm_4x2in", "custom_62x100mm_62x100mm"};
    for (int i = 0; i < queues; ++i) {
        // The separator stands between queues only. Without it the attributes of neighbouring
        // queues would run together into one printer group.
        if (i > 0) ippAddSeparator(answer);
        const std::string name = QueueName(i);
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
        // ippAddString copies the text, so the temporary string may end with this statement.
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
                     ("socket://127.0.0.1:9/" + name).c_str());
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr,
                     i % 2 == 0 ? "Velmora LS-820" : "Velmora LS-1100");
        // In IPP 3 is idle and 5 is stopped: queues 0, 7, 14 and so on are stopped, and the test
        // expects exactly these to be marked offline.
        ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", i % 7 == 0 ? 5 : 3);
        ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 0);
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                     ("ipp://localhost/printers/" + name).c_str());
        ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", 2, nullptr,
                      kMedia);
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, kMedia[0]);
    }
    std::string bytes;
    // The blocking mode writes the whole message in this one call. Its last byte is the tag that
    // ends the attributes, which AnswerForEver relies on when it cuts one byte off.
    ippWriteIO(&bytes, AppendTo, 1, nullptr, answer);
    ippDelete(answer);
    return bytes;
}

// WithLength and Chunked deliver the whole answer and must succeed; the client has to turn each of
// the others into a failure. The test traces print the position in this list, so 2 in a trace
// means CutOff.
enum class Delivery {
    WithLength,
    Chunked,
    CutOff,
    Endless,     // chunks of further values for ever
    HugeLength,  // a length beyond the cap
    Drip,        // one byte every 20 ms
};

// Answers each connection's one request with `answer`, as `delivery` says.
class AnsweringServer {
  public:
    // Binds to port 0, so the kernel picks a free port, and reads it back with getsockname. The
    // thread starts last, when the port is known; if any step fails the port stays 0 and no thread
    // runs.
    AnsweringServer(std::string answer, Delivery delivery)
        : m_answer(std::move(answer)), m_delivery(delivery) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
            m_thread = std::thread([this] { Serve(); });
        }
    }
    // The order matters: the flag stops the sending loops, the shutdown wakes a waiting accept4,
    // and the descriptor is closed only after the join, so the thread cannot use a number that has
    // been given to another file.
    ~AnsweringServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    bool Listening() const { return m_port != 0; }

  private:
    // Connections are served one after another, and a further client waits in the listen queue
    // meanwhile. A failing accept4, as after the shutdown in the destructor, ends the thread.
    void Serve() {
        while (!m_stop) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            Answer(client);
            ::close(client);
        }
    }

    // Takes in the whole request before it replies. Closing a socket with unread bytes can reset
    // the connection, and the client might then lose the reply.
    void Answer(int client) {
        std::string request;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t bodyLength = 0;
        // The 4 is the blank line's "\r\n\r\n". With the header ending at 200 and a body of 150
        // bytes the loop runs until 354 bytes are there.
        while (headerEnd == std::string::npos || request.size() < headerEnd + 4 + bodyLength) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
            // Searches everything received so far, not just the last piece, so an end of header
            // split between two reads is still found.
            if (headerEnd == std::string::npos &&
                (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t field = request.find("Content-Length: ");
                // A match behind the header would be body text, not a field. Without the field the
                // body length stays 0 and the request ends with its header.
                if (field != std::string::npos && field < headerEnd) {
                    // "Content-Length: " has 16 characters; stoul stops at the line end behind the
                    // digits.
                    bodyLength = std::stoul(request.substr(field + 16));
                }
            }
        }
        // The interim 100 response goes out in front of the real one, so the client has to step
        // past it to find the 200.
        std::string reply = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n";
        // One connection carries one request here, and the header tells the client so.
        reply += "Content-Type: application/ipp\r\nConnection: close\r\n";
        if (m_delivery == Delivery::Endless) {
            AnswerForEver(client, reply);
            return;
        }
        if (m_delivery == Delivery::HugeLength) {
            // 17825792 is 17 * 1024 * 1024, one MiB above the cap that the error text names. Only
            // the small answer follows, so the refusal has to come from the announced length.
            reply += "Content-Length: 17825792\r\n\r\n" + m_answer;
        } else if (m_delivery == Delivery::Drip) {
            // The headers alone are over 100 bytes and so take more than two seconds. Every byte
            // is progress, so a timeout that starts again with each read would not end the
            // exchange.
            reply += "Content-Length: " + std::to_string(m_answer.size()) + "\r\n\r\n";
            reply += m_answer;
            for (const char byte : reply) {
                // Checking the flag for each byte keeps the destructor's wait short. MSG_NOSIGNAL
                // turns a client that has gone into a failed send instead of a SIGPIPE that would
                // end the test program.
                if (m_stop || ::send(client, &byte, 1, MSG_NOSIGNAL) != 1) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return;
        } else if (m_delivery == Delivery::Chunked) {
            reply += "Transfer-Encoding: chunked\r\n\r\n";
            // The cuts fall every 3000 bytes wherever that lands in the IPP data. A full chunk is
            // announced as "bb8", and the last one may be shorter.
            for (std::size_t at = 0; at < m_answer.size(); at += 3000) {
                const std::string part = m_answer.substr(at, 3000);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                reply += size + part + "\r\n";
            }
            // A chunk of size zero ends the body.
            reply += "0\r\n\r\n";
        } else {
            reply += "Content-Length: " + std::to_string(m_answer.size()) + "\r\n\r\n";
            // The cut answer still announces its full length: of 600000 bytes only 300000 would be
            // sent before the connection closes, so the client can tell that the rest is missing.
            reply +=
                m_delivery == Delivery::CutOff ? m_answer.substr(0, m_answer.size() / 2) : m_answer;
        }
        // A send may take only part of the bytes, so the loop goes on from where the last one
        // stopped and gives up when the client is gone.
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t put =
                ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return;
            sent += static_cast<std::size_t>(put);
        }
    }

    // The answer without its end tag, then more values of its last attribute, until the
    // client goes.
    void AnswerForEver(int client, std::string reply) {
        reply += "Transfer-Encoding: chunked\r\n\r\n";
        // Each round adds 5 bytes of head and the 8 characters of the value, so the text ends at
        // 60008 bytes. The head contains zero bytes, which is why its length is given: as a plain
        // C string it would end at the first of them.
        std::string more;
        while (more.size() < 60000) more += std::string("\x44\0\0\0\x08", 5) + "oe_x_1in";
        // Puts the size in hexadecimal in front, as chunked transfer wants it: 60008 bytes are
        // announced as "ea68".
        auto chunk = [](const std::string& part) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            return size + part + "\r\n";
        };
        // Without the final byte, the end tag, the client's parser goes on expecting attributes.
        reply += chunk(m_answer.substr(0, m_answer.size() - 1));
        // The first round sends the headers and the first chunk, later rounds the same block of
        // values again. About 280 of these blocks reach 16 MiB.
        for (bool first = true; !m_stop; first = false) {
            const std::string& bytes = first ? reply : more;
            // The first bytes already carry their chunk framing, and a second one would spoil the
            // headers.
            const std::string data = first ? bytes : chunk(bytes);
            for (std::size_t sent = 0; sent < data.size();) {
                const ssize_t put =
                    ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) return;
                sent += static_cast<std::size_t>(put);
            }
        }
    }

    std::string m_answer;
    Delivery m_delivery;
    int m_fd = -1;
    // Written before the thread starts and not changed later, so it needs no lock.
    int m_port = 0;
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The local queues as the spooler lists them from `server`.
SpoolerResult ListQueuesOf(const AnsweringServer& server, std::vector<PrinterInfo>& printers) {
    ::setenv("CUPS_SERVER", server.Server().c_str(), 1);
    return platform::DefaultSpooler().EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 2, printers);
}

TEST(CupsLargeAnswer, EveryQueueOfALargeAnswerIsReadWholeAndACutAnswerIsAFailure) {
    testsupport::TempSystemRoot root;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    // The variable has to be set before the configuration is read again, or the choice of back end
    // would not follow it.
    platform::RereadConfigurationForTesting();
    const std::string answer = QueueListAnswer();
    ASSERT_GT(answer.size(), 4u * 64 * 1024);  // many reads of the client's buffer
    // CutOff comes last, after two good lists, so a back end that fell back on an earlier list
    // would be caught by the check for no printers.
    for (const Delivery delivery : {Delivery::WithLength, Delivery::Chunked, Delivery::CutOff}) {
        SCOPED_TRACE(static_cast<int>(delivery));
        const AnsweringServer server(answer, delivery);
        ASSERT_TRUE(server.Listening());
        platform::Spooler& spooler = platform::DefaultSpooler();
        std::vector<PrinterInfo> printers;
        const SpoolerResult result = ListQueuesOf(server, printers);
        if (delivery == Delivery::CutOff) {
            EXPECT_EQ(result, SpoolerResult::IoError);
            // The queues read before the cut must not be handed out as if they were the whole
            // list.
            EXPECT_TRUE(printers.empty());
            EXPECT_NE(spooler.LastErrorText().find(server.Server()), std::string::npos)
                << spooler.LastErrorText();
            continue;
        }
        ASSERT_EQ(result, SpoolerResult::Ok) << spooler.LastErrorText();
        // Asserted before the loop, which indexes up to kQueues.
        ASSERT_EQ(printers.size(), static_cast<std::size_t>(kQueues));
        for (int i = 0; i < kQueues; ++i) {
            const PrinterInfo& printer = printers[static_cast<std::size_t>(i)];
            ASSERT_EQ(printer.printerName, QueueName(i));
            ASSERT_EQ(printer.portName, "socket://127.0.0.1:9/" + QueueName(i));
            ASSERT_EQ(printer.driverName, i % 2 == 0 ? "Velmora LS-820" : "Velmora LS-1100");
            ASSERT_EQ((printer.attributes & platform::PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0,
                      i % 7 == 0);
        }
        // Empty buffers ask for the number of papers only. The last queue stands at the very end
        // of the answer, so its two media show that nothing was lost there.
        EXPECT_EQ(
            spooler.DeviceCapabilities(QueueName(kQueues - 1), "", platform::DC_PAPERNAMES, {}, {}),
            2);
    }
    ::unsetenv("CUPS_SERVER");
}

// "Not found" is an empty list; any other refusal is a failure that names its cause, never an
// empty list that would read as "no printer".
TEST(CupsRefusal, OnlyNotFoundListsNothingAndEveryOtherRefusalIsAFailureWithItsCause) {
    testsupport::TempSystemRoot root;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    platform::RereadConfigurationForTesting();
    struct Case {
        ipp_status_t status;
        const char* message;
        bool fails;
        // Looked for only when the case fails.
        const char* said;
    };
    const Case cases[] = {
        {IPP_STATUS_ERROR_NOT_FOUND, "No destinations added.", false, ""},
        {IPP_STATUS_ERROR_FORBIDDEN, "Not allowed here", true, "Not allowed here"},
        {IPP_STATUS_ERROR_NOT_AUTHORIZED, nullptr, true, "refused to list its queues"},
        {IPP_STATUS_ERROR_INTERNAL, nullptr, true, "refused to list its queues"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ippErrorString(c.status));
        // The HTTP status is still 200 and no queue follows: the refusal lies in the IPP status
        // alone.
        const AnsweringServer server(QueueListAnswer(c.status, 0, c.message), Delivery::WithLength);
        ASSERT_TRUE(server.Listening());
        platform::Spooler& spooler = platform::DefaultSpooler();
        std::vector<PrinterInfo> printers;
        const SpoolerResult result = ListQueuesOf(server, printers);
        EXPECT_TRUE(printers.empty());
        if (!c.fails) {
            EXPECT_EQ(result, SpoolerResult::Ok) << spooler.LastErrorText();
            continue;
        }
        EXPECT_EQ(result, SpoolerResult::IoError);
        EXPECT_NE(spooler.LastErrorText().find(server.Server()), std::string::npos)
            << spooler.LastErrorText();
        // The server's own message has to reach the user; where it sent none, the back end's
        // wording takes its place.
        EXPECT_NE(spooler.LastErrorText().find(c.said), std::string::npos)
            << spooler.LastErrorText();
    }
    ::unsetenv("CUPS_SERVER");
}

// An answer with no end, or announced beyond the cap, is refused with its cause long before
// memory or the run's time is gone.
TEST(CupsBoundedAnswer, AnEndlessOrOversizedAnswerIsRefusedWithItsCause) {
    testsupport::TempSystemRoot root;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    platform::RereadConfigurationForTesting();
    for (const Delivery delivery : {Delivery::Endless, Delivery::HugeLength}) {
        SCOPED_TRACE(static_cast<int>(delivery));
        // The time budget is shared by the whole process, so each delivery starts as a run of its
        // own.
        platform::detail::ResetCupsRunBudgetForTesting();
        const AnsweringServer server(QueueListAnswer(IPP_STATUS_OK, 3), delivery);
        ASSERT_TRUE(server.Listening());
        const auto start = std::chrono::steady_clock::now();
        std::vector<PrinterInfo> printers;
        EXPECT_EQ(ListQueuesOf(server, printers), SpoolerResult::IoError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_TRUE(printers.empty());
        const std::string error = platform::DefaultSpooler().LastErrorText();
        // The same text is expected on both ways to the cap: the announced length, and the bytes
        // counted as they arrive.
        EXPECT_NE(error.find("larger than 16 MiB"), std::string::npos) << error;
        EXPECT_NE(error.find(server.Server()), std::string::npos) << error;
    }
    ::unsetenv("CUPS_SERVER");
}

// A server that answers too slowly holds the whole run up for the budget, not for the budget
// per request: once it is spent, later exchanges are refused at once.
TEST(CupsBoundedAnswer, ADrippingServerHoldsTheWholeRunForOneBudgetOnly) {
    testsupport::TempSystemRoot root;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    platform::RereadConfigurationForTesting();
    platform::detail::ResetCupsRunBudgetForTesting();
    const AnsweringServer server(QueueListAnswer(IPP_STATUS_OK, 2), Delivery::Drip);
    ASSERT_TRUE(server.Listening());
    platform::Spooler& spooler = platform::DefaultSpooler();
    const auto start = std::chrono::steady_clock::now();
    std::vector<PrinterInfo> printers;
    EXPECT_EQ(ListQueuesOf(server, printers), SpoolerResult::IoError);
    EXPECT_NE(spooler.LastErrorText().find("no answer before the deadline"), std::string::npos)
        << spooler.LastErrorText();
    // The first list has used up the budget, so this one and the OpenPrinter after it must fail
    // without waiting.
    EXPECT_EQ(spooler.EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 5, printers),
              SpoolerResult::IoError);
    platform::PrinterHandle handle;
    EXPECT_EQ(spooler.OpenPrinter(QueueName(0), handle), SpoolerResult::IoError);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the first list waited its budget out. The upper one leaves a
    // second for all three calls, where a budget for each request could take three times as long.
    EXPECT_GE(elapsed, std::chrono::milliseconds(platform::detail::kCupsRunBudgetMs - 100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(platform::detail::kCupsRunBudgetMs + 1000));
    ::unsetenv("CUPS_SERVER");
}

// A cancel request (a termination signal) ends an exchange that is waiting on the server.
TEST(CupsBoundedAnswer, ACancelledRunStopsWaitingAtOnce) {
    testsupport::TempSystemRoot root;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    platform::RereadConfigurationForTesting();
    platform::detail::ResetCupsRunBudgetForTesting();
    const AnsweringServer server(QueueListAnswer(IPP_STATUS_OK, 2), Delivery::Drip);
    ASSERT_TRUE(server.Listening());
    const auto start = std::chrono::steady_clock::now();
    // After 300 ms about 15 bytes of the reply are out, so the request meets an exchange still
    // waiting for its headers.
    std::thread cancel([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::RequestRunCancel();
    });
    std::vector<PrinterInfo> printers;
    const SpoolerResult result = ListQueuesOf(server, printers);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Joined before anything is checked, because destroying a thread that can still be joined ends
    // the program.
    cancel.join();
    EXPECT_EQ(result, SpoolerResult::IoError);
    // Leaves at most 300 ms between the cancel request and the return.
    EXPECT_LT(elapsed, std::chrono::milliseconds(600));
    EXPECT_NE(platform::DefaultSpooler().LastErrorText().find("cancelled"), std::string::npos)
        << platform::DefaultSpooler().LastErrorText();
    // Takes the request back, so that it does not end the exchanges of later tests.
    platform::ResetRunCancel();
    ::unsetenv("CUPS_SERVER");
}

}  // namespace
