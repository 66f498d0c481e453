// A job's listing kept for serving: the process's spooler answers the reads of the listed
// queues as the listing saw them, and everything else as the spooler does now.
#include <cstring>

#include "platform/listed_queues.h"
#include "spooler_fixture.h"

namespace {

using namespace platform;
using platform_test::SpoolerTest;

// The system after the listing: the office queue has gone, another came.
const char* const kAfterTheListing = R"({
  "queues": [ { "name": "Newcomer", "port": "socket://127.0.0.1:9200", "driver": "Other" } ],
  "drivers": []
})";

// Holds what one queue answers to a set of reads, so that the same questions can be put before and
// after the system changes. The tests ask the live spooler, keep queues with ListQueue, change the
// system underneath, and ask again while a ListedQueuesScope lives. Equal answers then can only
// have come from the listing. The defaults stand for a queue that could not be opened.
struct Answers {
    SpoolerResult opened = SpoolerResult::NotFound;
    PrinterInfo record;
    DriverInfo driver;
    int devModeSize = -1;
    std::vector<std::uint8_t> devMode;
    int fields = -1;
    std::vector<std::uint8_t> names;
};

// Puts the reads through DefaultSpooler, the way other code in the process would, so a living
// scope can answer them. If the queue does not open, the other fields keep their defaults.
Answers Ask(const std::string& queue) {
    Spooler& spooler = DefaultSpooler();
    Answers a;
    PrinterHandle handle;
    a.opened = spooler.OpenPrinter(queue, handle);
    if (a.opened != SpoolerResult::Ok) return a;
    EXPECT_EQ(spooler.GetPrinter(handle, 2, a.record), SpoolerResult::Ok);
    EXPECT_EQ(spooler.GetPrinterDriver(handle, 3, a.driver), SpoolerResult::Ok);
    // With mode 0 the call only tells the size needed, and the second call fills a buffer of that
    // size.
    a.devModeSize = spooler.DocumentProperties(handle, {}, {}, 0);
    // A failure is negative and would turn into a huge size when cast, so it is raised to 0. The
    // 0xCC filling makes bytes that were not written stand out from zeros.
    a.devMode.assign(static_cast<std::size_t>(std::max(a.devModeSize, 0)), 0xCC);
    EXPECT_EQ(spooler.DocumentProperties(handle, a.devMode, {}, DM_OUT_BUFFER), IDOK);
    a.fields = spooler.DeviceCapabilities(queue, "", DC_FIELDS, {}, {});
    // Without an output buffer the call returns the number of names. Each takes a field of
    // kPaperNameBytes, so three papers need 3 * kPaperNameBytes.
    const int count = spooler.DeviceCapabilities(queue, "", DC_PAPERNAMES, {}, {});
    a.names.assign(static_cast<std::size_t>(std::max(count, 0)) * kPaperNameBytes, 0xCC);
    EXPECT_EQ(spooler.DeviceCapabilities(queue, "", DC_PAPERNAMES, a.names, {}), count);
    return a;
}

TEST_F(SpoolerTest, AListedQueueIsAnsweredAsListedWhileItsScopeLives) {
    const Answers before = Ask("LS-820 Office");
    ASSERT_EQ(before.opened, SpoolerResult::Ok);
    // Asked for in another case on purpose: the listing finds the queue and keeps the spooler's
    // spelling, which is the name the scope answers to below.
    std::optional<ListedQueue> office = ListQueue(Spooler(), "ls-820 office");
    std::optional<ListedQueue> failing = ListQueue(Spooler(), "Failing");
    ASSERT_TRUE(office.has_value());
    ASSERT_TRUE(failing.has_value());
    EXPECT_EQ(office->record.printerName, "LS-820 Office") << "the spooler's own spelling";
    EXPECT_FALSE(ListQueue(Spooler(), "Locked").has_value()) << "it refuses to be opened";

    // From here on the live spooler has no office queue, so a right answer about it must come from
    // the listing.
    m_root.WriteSpooler(kAfterTheListing);
    {
        const ListedQueuesScope scope({*office, *failing});
        const Answers listed = Ask("LS-820 Office");
        ASSERT_EQ(listed.opened, SpoolerResult::Ok);
        EXPECT_EQ(listed.record.portName, before.record.portName);
        EXPECT_EQ(listed.record.driverName, before.record.driverName);
        EXPECT_EQ(listed.record.devMode, before.record.devMode);
        EXPECT_EQ(listed.driver.monitorName, before.driver.monitorName);
        EXPECT_EQ(listed.devModeSize, before.devModeSize);
        EXPECT_EQ(listed.devMode, before.devMode);
        EXPECT_EQ(listed.fields, before.fields);
        EXPECT_EQ(listed.names, before.names);
        EXPECT_EQ(QueuePortName("LS-820 Office"), before.record.portName);
        EXPECT_EQ(ListedPortName("LS-820 Office"), before.record.portName);
        EXPECT_FALSE(ListedPortName("ls-820 office").has_value()) << "the exact name only";
        // A queue can be listed even though its capabilities cannot be had. Asking for them still
        // gives -1 together with an error text.
        EXPECT_EQ(Spooler().DeviceCapabilities("Failing", "", DC_FIELDS, {}, {}), -1);
        EXPECT_NE(Spooler().LastErrorText(), "");

        {
            // What the listing says cannot be asked of it: the spooler of now answers.
            const SpoolerAfresh afresh;
            EXPECT_FALSE(QueuePortName("LS-820 Office").has_value());
            EXPECT_FALSE(ListedPortName("LS-820 Office").has_value());
        }
        // The listing was only set aside while SpoolerAfresh lived, and it answers again once that
        // is gone.
        EXPECT_EQ(QueuePortName("LS-820 Office"), before.record.portName);

        // Queues it does not hold are the spooler's of now.
        EXPECT_EQ(Ask("Newcomer").record.portName, "socket://127.0.0.1:9200");
        EXPECT_FALSE(ListedPortName("Newcomer").has_value());
        EXPECT_EQ(Ask("Hidden").opened, SpoolerResult::NotFound);

        // A change goes to the spooler, and from then on the queue is asked there.
        PrinterHandle handle;
        // The open succeeds from the listing although the system no longer has the queue.
        ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", handle), SpoolerResult::Ok);
        // The change itself is not answered from the listing, so it fails with NotFound. Even this
        // failed change takes the queue out of the listing, as the next two checks show.
        EXPECT_EQ(Spooler().SetPrinter(handle, 2, listed.record, 0), SpoolerResult::NotFound);
        EXPECT_EQ(Ask("LS-820 Office").opened, SpoolerResult::NotFound);
        EXPECT_FALSE(ListedPortName("LS-820 Office").has_value());
        EXPECT_EQ(Spooler().DeviceCapabilities("Failing", "", DC_FIELDS, {}, {}), -1);
    }
    EXPECT_EQ(Ask("Failing").opened, SpoolerResult::NotFound) << "the scope has ended";
    EXPECT_FALSE(ListedPortName("Failing").has_value());
}

TEST_F(SpoolerTest, AListedQueueRefusesAnOutputBufferTooSmallAsTheSpoolerDoes) {
    std::optional<ListedQueue> office = ListQueue(Spooler(), "LS-820 Office");
    ASSERT_TRUE(office.has_value());
    const ListedQueuesScope scope({*office});
    PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", handle), SpoolerResult::Ok);
    // One byte short of the device mode that was listed.
    std::vector<std::uint8_t> small(office->devMode.size() - 1, 0xCC);
    EXPECT_EQ(Spooler().DocumentProperties(handle, small, {}, DM_OUT_BUFFER), -1);
    // The buffer must be untouched: a refusal may not leave half a device mode in it.
    EXPECT_EQ(small, std::vector<std::uint8_t>(office->devMode.size() - 1, 0xCC));
    // Room for two names, where the queue has three papers. The call must fail and not return the
    // two that fit.
    std::vector<std::uint8_t> names(kPaperNameBytes * 2);
    EXPECT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", DC_PAPERNAMES, names, {}), -1)
        << "three papers do not fit in two fields";
}

}  // namespace
