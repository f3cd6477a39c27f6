/*
 * Builds sysfs entries and device nodes for simulated adaptors in a umockdev testbed and answers
 * the system calls made on them. A report written to a node goes to that node's SimulatedEsc,
 * whose replies are queued with a due time; the poll hook reports the node readable once the front
 * reply is due, and a read then takes it. Hooks and handlers are free functions, so they reach a
 * node through a process-wide registry keyed by its path. The node's mutex guards the ESC, the
 * queue and the counters, while sysfs changes are made on the test's thread.
 */
#include "kernel_adaptor.h"

#include <dlfcn.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "link/frames.h"
#include "sim/sim_backend.h"

namespace velmora::testing {

namespace {

using Steady = std::chrono::steady_clock;

// Vendor page; output reports 1 to 4 and input report 1, 64 bytes each, as the adaptor numbers
// them.
const uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
    0x00, 0x75, 0x08, 0x85, 0x01, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02,  // input, ID 1
    0x85, 0x01, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02,                    // output, IDs 1 to 4
    0x85, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02,                    //
    0x85, 0x03, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02,                    //
    0x85, 0x04, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02,                    //
    0xC0,
};

using PollHook = int (*)(const char* node, short events, int timeout, short* revents);
using OpenHook = int (*)(const char* node);

}  // namespace

// State of one adaptor, shared between the bed that owns it and the functions that find it by
// path. The config and the paths do not change once the node is registered and are read without
// the mutex; esc, input, writes, gone and the two counters need it.
struct KernelAdaptorBed::Node {
    std::string devnode;
    std::string usbPath, hidrawPath, nodeFile;
    KernelAdaptorConfig config;
    mutable std::mutex mutex;
    std::condition_variable changed;
    SimulatedEsc esc;
    struct Pending {
        Steady::time_point due;
        std::vector<uint8_t> report;
    };
    std::deque<Pending> input;
    std::vector<std::vector<uint8_t>> writes;
    bool gone = false;
    bool removed = false;
    int writesAfterUnplug = 0;
    int rejected = 0;
    // Finishes an unplug the ESC asked for; runs on the test's thread.
    std::function<void()> onUnplugged;
};

namespace {

// The hooks are plain functions: they find the node by its path here.
std::mutex registryMutex;
// Weak, so that an entry does not keep a node alive: the bed's nodes_ holds it, and a caller of
// Find holds it for the length of one call.
std::map<std::string, std::weak_ptr<KernelAdaptorBed::Node>> registry;

// Returns null for an unknown path or an expired node. The registry lock is released on return,
// before a caller takes the node's mutex, so the two locks are not held together.
std::shared_ptr<KernelAdaptorBed::Node> Find(const char* devnode) {
    std::lock_guard lock(registryMutex);
    auto it = registry.find(devnode);
    return it == registry.end() ? nullptr : it->second.lock();
}

// poll() on a node: ready when a reply is due, hung up once unplugged, else wait up to timeout.
int PollNode(const char* devnode, short events, int timeout, short* revents) {
    auto node = Find(devnode);
    if (!node) {
        *revents = POLLNVAL;
        return 1;
    }
    std::unique_lock lock(node->mutex);
    const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeout, 0));
    for (;;) {
        // Checked before the queue, so an unplug hides replies that were not read yet.
        if (node->gone) {
            *revents = POLLERR | POLLHUP;
            return 1;
        }
        const auto now = Steady::now();
        if (!node->input.empty() && node->input.front().due <= now) {
            *revents = static_cast<short>(events & POLLIN);
            return 1;
        }
        if (timeout >= 0 && now >= deadline) return 0;
        // Sleep until the deadline or the front reply's due time, whichever is first. With a
        // timeout of 150 ms and a reply due in 20 ms, the wait ends after 20 ms and the next pass
        // returns 1.
        auto until = node->input.empty() ? deadline : std::min(deadline, node->input.front().due);
        // A negative timeout means no limit, but its deadline was computed as the start time and
        // has passed already. An idle wait therefore sleeps in slices of 100 ms.
        if (timeout < 0 && node->input.empty()) until = now + std::chrono::milliseconds(100);
        // Waiting releases the mutex, which lets OnWrite queue a reply or mark the node gone; the
        // loop then checks everything again.
        node->changed.wait_until(lock, until);
    }
}

int OpenNode(const char* devnode) {
    auto node = Find(devnode);
    return node && !node->config.openable ? EACCES : 0;
}

// The client's node; when it has left the testbed, the call is answered with ENODEV here.
std::shared_ptr<KernelAdaptorBed::Node> NodeOf(UMockdevIoctlClient* client) {
    // A null result means the call has been completed already, so the handlers return at once and
    // must not complete it again.
    auto node = Find(umockdev_ioctl_client_get_devnode(client));
    if (!node) umockdev_ioctl_client_complete(client, -1, ENODEV);
    return node;
}

// Copies bytes into the client's buffer behind the ioctl argument.
bool Fill(UMockdevIoctlClient* client, const void* bytes, size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (!target) {
        g_clear_error(&error);
        return false;
    }
    std::memcpy(target->data, bytes, size);
    g_object_unref(target);
    return true;
}

// Each path completes the client exactly once, with a result or an errno, and returns TRUE to mark
// the request as handled. A call left without completion would keep the client blocked.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    auto node = NodeOf(client);
    if (!node) return TRUE;
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    bool done = false;
    if (request == HIDIOCGRDESCSIZE) {
        const int size = sizeof kReportDescriptor;
        done = Fill(client, &size, sizeof size);
    } else if (request == HIDIOCGRDESC) {
        hidraw_report_descriptor descriptor{};
        descriptor.size = sizeof kReportDescriptor;
        std::memcpy(descriptor.value, kReportDescriptor, sizeof kReportDescriptor);
        done = Fill(client, &descriptor, sizeof descriptor);
    } else if (request == HIDIOCGRAWINFO) {
        hidraw_devinfo info{};
        info.bustype = 3;  // BUS_USB
        // The kernel struct keeps these ids in signed 16-bit fields. The default product id 0x82CD
        // (33485) is stored as -32051, and a reader gets it back by converting to an unsigned
        // 16-bit value.
        info.vendor = static_cast<int16_t>(node->config.vendorId);
        info.product = static_cast<int16_t>(node->config.productId);
        done = Fill(client, &info, sizeof info);
    } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    if (done) {
        umockdev_ioctl_client_complete(client, 0, 0);
    } else {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    return TRUE;
}

gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    auto node = NodeOf(client);
    if (!node) return TRUE;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::unique_lock lock(node->mutex);
    if (node->gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (node->input.empty() || node->input.front().due > Steady::now()) {
        // Nothing due: what a non-blocking read answers. The poll shim keeps callers from
        // reading before a report is due.
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return TRUE;
    }
    std::vector<uint8_t> report = std::move(node->input.front().report);
    node->input.pop_front();
    // A report longer than the client's buffer is cut to fit, and the rest is lost because the
    // entry has left the queue.
    const size_t n = std::min(report.size(), static_cast<size_t>(std::max(arg->data_len, 0)));
    std::memcpy(arg->data, report.data(), n);
    umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
    return TRUE;
}

gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    auto node = NodeOf(client);
    if (!node) return TRUE;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const size_t count = static_cast<size_t>(std::max(arg->data_len, 0));
    std::vector<uint8_t> report(arg->data, arg->data + count);
    bool unplugNow = false;
    {
        std::lock_guard lock(node->mutex);
        if (node->gone) {
            ++node->writesAfterUnplug;
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        // Recorded before the report is checked, so rejected reports appear in writes too.
        node->writes.push_back(report);
        // The adaptor forwards only well-formed reports to the ESC.
        if (auto frame = FrameFromReport(report); frame && report.size() == kReportSize) {
            const auto due =
                Steady::now() + std::chrono::milliseconds(node->esc.profile().replyDelayMs);
            for (const Frame& reply : node->esc.receive(*frame)) {
                node->input.push_back({due, ReportFromFrame(reply)});
            }
            // The disconnect takes effect while the lock is still held, so the next poll, read or
            // write finds the node gone. The write that caused it still succeeds with its full
            // count.
            if (node->esc.unplugged()) {
                node->gone = true;
                unplugNow = true;
            }
        } else {
            ++node->rejected;
        }
    }
    node->changed.notify_all();
    umockdev_ioctl_client_complete(client, static_cast<glong>(count), 0);
    if (unplugNow) {
        // The rest of the unplug (uevent, sysfs) happens on the test's thread, like the kernel's
        // hotplug work that follows the disconnect.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [devnode = node->devnode] {
                if (auto n = Find(devnode.c_str()); n && n->onUnplugged) n->onUnplugged();
            },
            Qt::QueuedConnection);
    }
    return TRUE;
}

template <typename Fn>
Fn ShimSymbol(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

QString KernelAdaptorBed::unavailableReason() {
    const QByteArray preload = qgetenv("LD_PRELOAD");
    if (!preload.contains("libumockdev-preload")) {
        return QStringLiteral("not run under umockdev-wrapper");
    }
    if (!ShimSymbol<void (*)(PollHook)>("velmora_poll_shim_set_hook")) {
        return QStringLiteral("the poll shim is not preloaded");
    }
    return {};
}

// One handler serves all nodes, with no user data, because the callbacks find their node by the
// client's path. Hooks and registry belong to the process and each bed numbers its nodes from 0,
// so only one bed may exist at a time.
KernelAdaptorBed::KernelAdaptorBed() {
    bed_ = umockdev_testbed_new();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), nullptr);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(OnRead), nullptr);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(OnWrite), nullptr);
    if (auto set = ShimSymbol<void (*)(PollHook)>("velmora_poll_shim_set_hook")) set(PollNode);
    if (auto set = ShimSymbol<void (*)(OpenHook)>("velmora_poll_shim_set_open_hook")) set(OpenNode);
}

KernelAdaptorBed::~KernelAdaptorBed() {
    *alive_ = false;
    if (auto set = ShimSymbol<void (*)(PollHook)>("velmora_poll_shim_set_hook")) set(nullptr);
    if (auto set = ShimSymbol<void (*)(OpenHook)>("velmora_poll_shim_set_open_hook")) set(nullptr);
    {
        std::lock_guard lock(registryMutex);
        for (const auto& node : nodes_) registry.erase(node->devnode);
    }
    for (const auto& node : nodes_) {
        GError* error = nullptr;
        umockdev_testbed_detach_ioctl(bed_, node->devnode.c_str(), &error);
        g_clear_error(&error);
    }
    g_object_unref(handler_);
    g_object_unref(bed_);
}

int KernelAdaptorBed::plug(EscProfile profile, KernelAdaptorConfig config) {
    // nodes_ only grows, so a number is not reused after an unplug. Index 0 gives /dev/hidraw0,
    // USB port 1-1, device number 2 and, with the default ids, the HID name 0003:10C4:82CD.0001.
    const int index = static_cast<int>(nodes_.size());
    auto node = std::make_shared<Node>();
    node->config = config;
    node->esc = SimulatedEsc(std::move(profile));
    node->devnode = "/dev/hidraw" + std::to_string(index);

    char vid[8], pid[8], hidId[32], hidName[32];
    std::snprintf(vid, sizeof vid, "%04x", config.vendorId);
    std::snprintf(pid, sizeof pid, "%04x", config.productId);
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", config.vendorId, config.productId);
    std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", config.vendorId, config.productId,
                  index + 1);
    const std::string usbName = "1-" + std::to_string(index + 1);
    const std::string fullName = config.manufacturer + " " + config.product;
    const std::string busnum = "1", devnum = std::to_string(index + 2);

    // The arguments after the parent are sysfs attributes as name and value pairs up to a nullptr,
    // then uevent properties up to another. Each returned path is the parent of the next device,
    // which forms the chain USB device, interface, hid, hidraw.
    gchar* usb = umockdev_testbed_add_device(
        bed_, "usb", usbName.c_str(), nullptr, "idVendor", vid, "idProduct", pid, "manufacturer",
        config.manufacturer.c_str(), "product", config.product.c_str(), "bcdDevice", "0100",
        "busnum", busnum.c_str(), "devnum", devnum.c_str(), nullptr, "DEVTYPE", "usb_device",
        "PRODUCT", (std::string(vid) + "/" + pid + "/100").c_str(), nullptr);
    gchar* interface = umockdev_testbed_add_device(
        bed_, "usb", (usbName + ":1.0").c_str(), usb, "bInterfaceNumber", "00", "bInterfaceClass",
        "03", nullptr, "DEVTYPE", "usb_interface", "INTERFACE", "3/0/0", nullptr);
    gchar* hid = umockdev_testbed_add_device(
        bed_, "hid", hidName, interface, nullptr, "HID_ID", hidId, "HID_NAME", fullName.c_str(),
        "HID_PHYS", ("usb-0000:00:14.0-" + std::to_string(index + 1) + "/input0").c_str(),
        "HID_UNIQ", "", nullptr);
    umockdev_testbed_set_attribute_binary(bed_, hid, "report_descriptor",
                                          const_cast<guint8*>(kReportDescriptor),
                                          sizeof kReportDescriptor);
    const std::string minor = "243:" + std::to_string(index);
    gchar* hidraw = umockdev_testbed_add_device(
        bed_, "hidraw", ("hidraw" + std::to_string(index)).c_str(), hid, "dev", minor.c_str(),
        nullptr, "DEVNAME", node->devnode.c_str(), nullptr);
    // Real sysfs links a class device to its parent; hidapi reads device/uevent and
    // device/report_descriptor through it.
    umockdev_testbed_set_attribute_link(bed_, hidraw, "device", "..");
    // The node itself; umockdev makes it look like the character device named by "dev".
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    node->nodeFile = std::string(root) + node->devnode;
    g_free(root);
    g_mkdir_with_parents(std::filesystem::path(node->nodeFile).parent_path().c_str(), 0755);
    g_file_set_contents(node->nodeFile.c_str(), "", 0, nullptr);
    node->usbPath = usb;
    node->hidrawPath = hidraw;
    g_free(usb);
    g_free(interface);
    g_free(hid);
    g_free(hidraw);

    {
        // Registration and the handler come before the uevent, because a listener may open and use
        // the node as soon as it is announced.
        std::lock_guard lock(registryMutex);
        registry[node->devnode] = node;
    }
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(bed_, node->devnode.c_str(), handler_, &error)) {
        qFatal("cannot attach the ioctl handler: %s", error ? error->message : "?");
    }
    // The callback may outlive the bed in a node that someone still holds; the weak pointer
    // expires with the bed, and then the bed is not touched.
    std::weak_ptr<bool> alive = alive_;
    node->onUnplugged = [this, alive, index] {
        if (alive.lock()) removeFromSysfs(index);
    };
    nodes_.push_back(node);
    umockdev_testbed_uevent(bed_, node->hidrawPath.c_str(), "add");
    return index;
}

void KernelAdaptorBed::unplug(int adaptor) {
    Node& node = *nodes_.at(adaptor);
    {
        // The flag is set before waiters are woken: they must find the node gone when they check
        // again, and a waiter without a timeout should not sit out its slice.
        std::lock_guard lock(node.mutex);
        node.gone = true;
    }
    node.changed.notify_all();
    removeFromSysfs(adaptor);
}

void KernelAdaptorBed::removeFromSysfs(int adaptor) {
    Node& node = *nodes_.at(adaptor);
    // Reached from unplug() and from an unplug the ESC asked for; whichever comes second finds the
    // work done.
    if (node.removed) return;
    node.removed = true;
    // The uevent goes first, while the device is still in sysfs. Removing the USB device takes its
    // children with it, but the node file lies outside that tree and is deleted separately.
    umockdev_testbed_uevent(bed_, node.hidrawPath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, node.usbPath.c_str());
    std::remove(node.nodeFile.c_str());
}

std::string KernelAdaptorBed::node(int adaptor) const { return nodes_.at(adaptor)->devnode; }

void KernelAdaptorBed::withEsc(int adaptor, const std::function<void(SimulatedEsc&)>& fn) {
    Node& node = *nodes_.at(adaptor);
    // The mutex is not recursive: fn must not call writes() or another accessor for the same
    // adaptor, or do I/O on its node, since either would wait for this lock forever.
    std::lock_guard lock(node.mutex);
    fn(node.esc);
}

std::vector<std::vector<uint8_t>> KernelAdaptorBed::writes(int adaptor) const {
    const Node& node = *nodes_.at(adaptor);
    std::lock_guard lock(node.mutex);
    return node.writes;
}

int KernelAdaptorBed::writesAfterUnplug(int adaptor) const {
    const Node& node = *nodes_.at(adaptor);
    std::lock_guard lock(node.mutex);
    return node.writesAfterUnplug;
}

int KernelAdaptorBed::rejectedWrites(int adaptor) const {
    const Node& node = *nodes_.at(adaptor);
    std::lock_guard lock(node.mutex);
    return node.rejected;
}

}  // namespace velmora::testing
