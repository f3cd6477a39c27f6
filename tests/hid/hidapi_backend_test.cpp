/*
 * Runs HidApiBackend against FakeHid, a table of functions in place of hidapi, with lock files in
 * a temporary folder. A test fills fake.devices, builds a backend, checks a device out and then
 * drives it: push and failReads feed the read calls that the backend's reader thread makes, and
 * reports come back through the handler that collect installs. The fixture's reports have a mutex
 * of their own, since that handler runs on the reader thread. The tests cover listing, reading,
 * writing, reserving, locking and the notice of device changes.
 */
#include "hid/hidapi_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "../support/qt_wait.h"

namespace velmora {
namespace {

// hidapi stood in for: a device list, input queues per open device, and a log of writes. The reader
// threads call readTimeout, so everything is behind one mutex.
class FakeHid {
public:
    struct Device {
        std::string path;
        uint16_t vendorId;
        uint16_t productId;
        const wchar_t* product;  // nullptr: no product string
        bool openable = true;
    };
    // State behind one opened handle. Opens are numbered from 0 in the order they succeed, and
    // that number is the openIndex push, failReads and reads take.
    struct Open {
        std::string path;
        std::deque<std::vector<uint8_t>> input;
        bool readError = false;
        int reads = 0;
    };

    // The functions capture this, so the fake has to outlive each backend that holds them. The
    // fixture's fake does: a test's local backend is gone before the fixture is destroyed.
    HidApi api() {
        HidApi api;
        api.init = [] { return 0; };
        api.enumerate = [this](unsigned short vid, unsigned short pid) {
            std::lock_guard lock(mutex_);
            ++enumerations;
            enumerateArgs.emplace_back(vid, pid);
            // Each list is kept for the life of the fake. A deque doesn't move its elements when
            // it grows at the end, so pointers into earlier lists stay valid.
            auto& nodes = lists_.emplace_back();
            for (const Device& d : devices) {
                // As in hidapi, an ID of 0 matches any device.
                if ((vid && d.vendorId != vid) || (pid && d.productId != pid)) continue;
                hid_device_info info{};
                // The node borrows the path from the entry in devices and is good only as long as
                // that entry stays unchanged.
                info.path = const_cast<char*>(d.path.c_str());
                info.vendor_id = d.vendorId;
                info.product_id = d.productId;
                info.product_string = const_cast<wchar_t*>(d.product);
                nodes.push_back(info);
            }
            // Linked only once the vector is complete: push_back may move the nodes and leave next
            // pointing at their old places. The last node keeps the null next of its
            // initialisation.
            for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
            return nodes.empty() ? nullptr : nodes.data();
        };
        api.freeEnumeration = [this](hid_device_info*) {
            std::lock_guard lock(mutex_);
            ++frees;
        };
        api.openPath = [this](const char* path) -> hid_device* {
            std::lock_guard lock(mutex_);
            for (const Device& d : devices) {
                if (d.path != path || !d.openable) continue;
                // The handle is the address of an Open on the heap, which doesn't change when
                // opens_ grows. Entries stay after close, so the reads of a closed device can
                // still be counted.
                auto& open = opens_.emplace_back(std::make_unique<Open>());
                open->path = path;
                ++opened;
                return reinterpret_cast<hid_device*>(open.get());
            }
            return nullptr;
        };
        api.close = [this](hid_device*) {
            std::lock_guard lock(mutex_);
            ++closed;
        };
        api.write = [this](hid_device*, const unsigned char* data, size_t length) {
            std::lock_guard lock(mutex_);
            if (failWrites) return -1;
            writes.emplace_back(data, data + length);
            return static_cast<int>(length);
        };
        // Real locks, on one lock file per device path in a folder of the test's own.
        api.lock = [this](const char* path) {
            return AdaptorLock::Acquire(lockPath(path), CreateLockFile::Yes);
        };
        api.readTimeout = [this](hid_device* device, unsigned char* data, size_t length, int ms) {
            auto* open = reinterpret_cast<Open*>(device);
            std::unique_lock lock(mutex_);
            ++open->reads;
            readerThreads.insert(std::this_thread::get_id());
            // Waiting releases the mutex, so push and failReads can get in and wake the reader. A
            // timeout with nothing queued returns 0, as hid_read_timeout does.
            cv_.wait_for(lock, std::chrono::milliseconds(ms),
                         [&] { return open->readError || !open->input.empty(); });
            // The error wins over reports still queued, and stays set for further reads.
            if (open->readError) return -1;
            if (open->input.empty()) return 0;
            auto report = std::move(open->input.front());
            open->input.pop_front();
            // Takes one report per call; what doesn't fit into the buffer is dropped with it.
            size_t n = std::min(length, report.size());
            std::copy_n(report.begin(), n, data);
            return static_cast<int>(n);
        };
        return api;
    }

    void push(size_t openIndex, std::vector<uint8_t> report) {
        std::lock_guard lock(mutex_);
        opens_.at(openIndex)->input.push_back(std::move(report));
        cv_.notify_all();
    }
    void failReads(size_t openIndex) {
        std::lock_guard lock(mutex_);
        opens_.at(openIndex)->readError = true;
        cv_.notify_all();
    }
    int reads(size_t openIndex) {
        std::lock_guard lock(mutex_);
        return opens_.at(openIndex)->reads;
    }
    bool drained(size_t openIndex) {
        std::lock_guard lock(mutex_);
        return opens_.at(openIndex)->input.empty();
    }
    std::string lockPath(std::string path) const {
        // Slashes become underscores, so /dev/hidraw0 gives the file _dev_hidraw0 directly in
        // lockDir, with no subfolders to create.
        std::replace(path.begin(), path.end(), '/', '_');
        return lockDir.filePath(QString::fromStdString(path)).toStdString();
    }
    QTemporaryDir lockDir;

    // For reading or changing the public fields while backend threads may use them. f must not
    // call push, reads or another member that locks, as the mutex isn't recursive.
    template <typename F>
    auto locked(F f) {
        std::lock_guard lock(mutex_);
        return f();
    }

    std::vector<Device> devices;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<std::pair<unsigned short, unsigned short>> enumerateArgs;
    std::set<std::thread::id> readerThreads;
    bool failWrites = false;
    int enumerations = 0, frees = 0, opened = 0, closed = 0;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<hid_device_info>> lists_;
    std::vector<std::unique_ptr<Open>> opens_;
};

struct Report {
    uint8_t id;
    std::vector<uint8_t> payload;
    std::thread::id thread;
};

class HidApiBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApp(); }

    std::unique_ptr<HidApiBackend> makeBackend() {
        HidApiBackendOptions options;
        // With polling only, device changes come from the fake's list; the short intervals of 20
        // and 5 ms keep the waits in the tests brief.
        options.watch = PlugWatch::PollingOnly;
        options.pollMs = 20;
        options.debounceMs = 5;
        auto backend = std::make_unique<HidApiBackend>(fake.api(), options);
        backend->setOnDeviceChange([this] { ++changes; });
        return backend;
    }
    // Reports arrive on the device's reader thread.
    void collect(HidDevice& device) {
        device.setOnData([this](uint8_t id, const uint8_t* data, size_t size) {
            std::lock_guard lock(reportsMutex);
            reports.push_back({id, {data, data + size}, std::this_thread::get_id()});
        });
    }
    size_t reportCount() {
        std::lock_guard lock(reportsMutex);
        return reports.size();
    }
    HidDeviceInfo info(const std::string& path) { return {path, 0x10C4, 0x82CD, {}}; }

    FakeHid fake;
    int changes = 0;
    std::mutex reportsMutex;
    std::vector<Report> reports;
};

TEST_F(HidApiBackendTest, ListsEveryDeviceWithItsProductString) {
    fake.devices = {
        {"/dev/hidraw0", 0x10C4, 0x82CD, L"USB Link Adaptor \u00e9"},
        {"/dev/hidraw1", 0x10C4, 0x82CD, nullptr},
        {"/dev/hidraw2", 0x10C4, 0x0001, L"Other"},
    };
    auto backend = makeBackend();
    auto list = backend->enumerate();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, "/dev/hidraw0");
    EXPECT_EQ(list[0].productName, QStringLiteral("USB Link Adaptor \u00e9"));
    EXPECT_TRUE(list[1].productName.isEmpty());
    // Another product of the same vendor is listed with its own IDs; leaving it out is the
    // adaptor list's business.
    EXPECT_EQ(list[2].vendorId, 0x10C4);
    EXPECT_EQ(list[2].productId, 0x0001);
    // The backend asks with both IDs 0, which is why the device with another product ID is in the
    // list too.
    EXPECT_EQ(fake.enumerateArgs.back(), (std::pair<unsigned short, unsigned short>{0, 0}));
    EXPECT_EQ(fake.frees, fake.enumerations);

    fake.devices.clear();
    EXPECT_TRUE(backend->enumerate().empty());
}

TEST_F(HidApiBackendTest, DeliversReportsOnTheReaderThreadWithTheIdSplitOff) {
    fake.devices = {{"/dev/hidraw0", 0x10C4, 0x82CD, L"A"}};
    auto backend = makeBackend();
    auto device = backend->checkOut(info("/dev/hidraw0"));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->hasReadWriteAccess());
    EXPECT_EQ(device->outputReportByteLength(), 65u);
    collect(*device);

    // 65 bytes: the report ID and 64 of payload. Byte 0 comes out as id and the rest moves down by
    // one, so second[64] is the last payload byte, payload[63].
    std::vector<uint8_t> first(65, 0), second(65, 0);
    first[0] = 1, first[1] = 0xA5, first[2] = 0x01, first[3] = 0xFE, first[4] = 0x5A;
    second[0] = 4, second[1] = 0xA5, second[64] = 0x77;
    fake.push(0, first);
    fake.push(0, second);
    ASSERT_TRUE(WaitFor([&] { return reportCount() == 2; }));
    std::lock_guard lock(reportsMutex);
    EXPECT_EQ(reports[0].id, 1);
    EXPECT_EQ(reports[0].payload, std::vector<uint8_t>(first.begin() + 1, first.end()));
    EXPECT_EQ(reports[1].id, 4);
    EXPECT_EQ(reports[1].payload.size(), 64u);
    EXPECT_EQ(reports[1].payload.back(), 0x77);
    // No hop through the event loop: the session's access hands the report to its own thread.
    for (const Report& r : reports) {
        EXPECT_NE(r.thread, std::this_thread::get_id());
        EXPECT_EQ(fake.locked([&] { return fake.readerThreads.count(r.thread); }), 1u);
    }
    EXPECT_EQ(fake.locked([&] { return fake.readerThreads.count(std::this_thread::get_id()); }), 0u)
        << "reads belong on the reader thread";
}

TEST_F(HidApiBackendTest, WritesTheReportUnchanged) {
    fake.devices = {{"/dev/hidraw0", 0x10C4, 0x82CD, L"A"}};
    auto backend = makeBackend();
    auto device = backend->checkOut(info("/dev/hidraw0"));
    std::vector<uint8_t> report(65, 0);
    report[0] = 2;
    for (int i = 1; i <= 8; ++i) report[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_TRUE(device->writeReport(report.data(), report.size()));
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], report);
    fake.failWrites = true;
    EXPECT_FALSE(device->writeReport(report.data(), report.size()));
}

TEST_F(HidApiBackendTest, ReadErrorStopsTheReaderAndRaisesADeviceChange) {
    fake.devices = {{"/dev/hidraw0", 0x10C4, 0x82CD, L"A"}};
    auto backend = makeBackend();
    auto device = backend->checkOut(info("/dev/hidraw0"));
    collect(*device);
    // reads goes up at the start of a call, so this proves that the reader is running before the
    // error is set.
    ASSERT_TRUE(WaitFor([&] { return fake.reads(0) > 0; }));
    fake.failReads(0);
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
    EXPECT_TRUE(device->failed());
    // A reader that still ran would soon call again, because a failing read doesn't wait; 100 ms
    // without a new call shows that it has stopped.
    int reads = fake.reads(0);
    QDeadlineTimer settle(100);
    WaitFor([&] { return settle.hasExpired(); });
    EXPECT_EQ(fake.reads(0), reads) << "the reader went on after the error";
    EXPECT_EQ(changes, 1);
}

TEST_F(HidApiBackendTest, AHandlerTakenAwayIsNeitherRunningNorCalledAgain) {
    fake.devices = {{"/dev/hidraw0", 0x10C4, 0x82CD, L"A"}};
    auto backend = makeBackend();
    auto device = backend->checkOut(info("/dev/hidraw0"));
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    device->setOnData([&](uint8_t, const uint8_t*, size_t) {
        // inside is set before calls goes up, so once the test has seen calls == 1, it finds
        // inside false only when the handler is through.
        inside = true;
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        inside = false;
    });
    std::vector<uint8_t> report(65, 0);
    report[0] = 1;
    fake.push(0, report);
    // Spinning notices the call within moments, while the 50 ms sleep still runs, so that
    // setOnData({}) has a running handler to wait for.
    QDeadlineTimer deadline(10000);
    while (calls == 0 && !deadline.hasExpired()) std::this_thread::yield();
    ASSERT_EQ(calls, 1);
    device->setOnData({});  // while the handler most likely still sleeps
    EXPECT_FALSE(inside);
    fake.push(0, report);
    QDeadlineTimer settle(100);
    WaitFor([&] { return settle.hasExpired(); });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(device->failed());
}

TEST_F(HidApiBackendTest, ReservesOnceAndHandsOutUnopenableDevicesWithoutAccess) {
    fake.devices = {{"/dev/hidraw0", 0x10C4, 0x82CD, L"A"},
                    {"/dev/hidraw1", 0x10C4, 0x82CD, nullptr, false}};
    auto backend = makeBackend();
    auto first = backend->checkOut(info("/dev/hidraw0"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(backend->checkOut(info("/dev/hidraw0"))) << "reserved twice";
    // Destroying the device closes the handle and ends the reservation, so the next checkout
    // succeeds; that one is dropped at the end of its statement.
    first.reset();
    EXPECT_EQ(fake.closed, 1);
    EXPECT_TRUE(backend->checkOut(info("/dev/hidraw0")));

    auto locked = backend->checkOut(info("/dev/hidraw1"));
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->hasReadWriteAccess());
    std::vector<uint8_t> report(65, 0);
    EXPECT_FALSE(locked->writeReport(report.data(), report.size()));
    collect(*locked);  // starts no reader: there is nothing open to read
    // One open for each of the two successful checkouts of hidraw0; hidraw1 can't be opened and
    // adds none.
    EXPECT_EQ(fake.opened, 2);

    EXPECT_FALSE(backend->checkOut(info("/dev/hidraw9"))) << "gone devices are not handed out";
}

TEST_F(HidApiBackendTest, AnAdaptorHeldByAnotherProgramIsNeverOpened) {
    fake.devices = {{"/dev/hidraw0", 0x10C4, 0x82CD, L"A"}};
    auto backend = makeBackend();
    {
        // Another program of ours (standing in: a second lock in this process) has it.
        AdaptorLock other =
            AdaptorLock::Acquire(fake.lockPath("/dev/hidraw0"), CreateLockFile::Yes);
        ASSERT_TRUE(other.held());
        auto held = backend->checkOut(info("/dev/hidraw0"));
        ASSERT_TRUE(held);
        // The second lock belongs to this very process, so the holder described is the test
        // itself.
        EXPECT_EQ(held->heldBy(), DescribeProcess(::getpid()));
        EXPECT_FALSE(held->hasReadWriteAccess());
        std::vector<uint8_t> report(65, 0);
        report[0] = 1;
        EXPECT_FALSE(held->writeReport(report.data(), report.size()));
        EXPECT_EQ(fake.opened, 0)
            << "a held node must not even be opened: it would see every report";
        EXPECT_TRUE(fake.writes.empty());
    }
    // Let go: the next checkout opens it, and holds it against the next program.
    auto device = backend->checkOut(info("/dev/hidraw0"));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->hasReadWriteAccess());
    EXPECT_TRUE(device->heldBy().isEmpty());
    EXPECT_EQ(fake.opened, 1);
    // The device holds the lock for as long as it lives: a second lock fails before reset() and
    // succeeds after it.
    EXPECT_FALSE(AdaptorLock::Acquire(fake.lockPath("/dev/hidraw0")).held());
    device.reset();
    EXPECT_TRUE(AdaptorLock::Acquire(fake.lockPath("/dev/hidraw0")).held());
}

TEST_F(HidApiBackendTest, RaisesAChangeAtStartAndWhenPollingSeesTheAdaptorsChange) {
    auto backend = makeBackend();
    // start() raises a first change even though the device list is empty, so the counts below go
    // on from 1.
    backend->start();
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));

    fake.locked([&] {
        fake.devices.push_back({"/dev/hidraw3", 0x10C4, 0x82CD, L"A"});
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return changes == 2; }));

    // Other devices do not matter to the poll.
    fake.locked([&] {
        fake.devices.push_back({"/dev/hidraw4", 0x046D, 0xC077, L"Mouse"});
        return 0;
    });
    // 100 ms leaves room for about five polls at 20 ms, enough for a wrongly raised change to
    // show.
    QDeadlineTimer settle(100);
    WaitFor([&] { return settle.hasExpired(); });
    EXPECT_EQ(changes, 2);

    fake.locked([&] {
        // Removes hidraw3, the first entry, and leaves the mouse, so the poll sees the adaptors go
        // from one to none.
        fake.devices.erase(fake.devices.begin());
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return changes == 3; }));
}

}  // namespace
}  // namespace velmora
