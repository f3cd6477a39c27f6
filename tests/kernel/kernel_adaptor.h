#pragma once
// A USB Link Adaptor as the kernel shows it, built in a umockdev testbed: the USB device, its
// interface, the hid device with its report descriptor and a hidraw node whose reads, writes and
// ioctls are answered by a simulated ESC. Runs only inside umockdev-wrapper with the poll shim
// preloaded (see CMakeLists.txt); the real hidapi and libudev then see it like hardware.

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulated_esc.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace velmora::testing {

struct KernelAdaptorConfig {
    std::string manufacturer = "Velmora";
    std::string product = "USB Link Adaptor";
    uint16_t vendorId = 0x10C4;
    uint16_t productId = 0x82CD;
    // false: opening the node fails with EACCES, as without the udev rule.
    bool openable = true;
};

class KernelAdaptorBed {
public:
    KernelAdaptorBed();
    ~KernelAdaptorBed();
    KernelAdaptorBed(const KernelAdaptorBed&) = delete;
    KernelAdaptorBed& operator=(const KernelAdaptorBed&) = delete;

    // Empty when the process runs under umockdev-wrapper with the poll shim; else why not.
    static QString unavailableReason();

    // Adds an adaptor with an ESC behind it and announces it with an "add" uevent. Returns its
    // number.
    int plug(EscProfile profile = {}, KernelAdaptorConfig config = {});
    // The node fails from now on (reads end with an error, writes with ENODEV), then the "remove"
    // uevent goes out and the devices leave sysfs.
    void unplug(int adaptor);

    std::string node(int adaptor) const;  // "/dev/hidrawN"

    // The ESC behind the adaptor, under the lock its handler takes.
    void withEsc(int adaptor, const std::function<void(SimulatedEsc&)>& fn);
    // Every output report written to the node while it was present, exactly as written.
    std::vector<std::vector<uint8_t>> writes(int adaptor) const;
    // Writes that came after the unplug (refused with ENODEV).
    int writesAfterUnplug(int adaptor) const;
    // Reports refused because they carried no valid link frame.
    int rejectedWrites(int adaptor) const;

    struct Node;

private:
    void removeFromSysfs(int adaptor);

    UMockdevTestbed* bed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::vector<std::shared_ptr<Node>> nodes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::testing
