/*
 * Combines the system's adaptor backend with one socket backend per virtual adaptor name, so that
 * the caller deals with a single HidBackend. The factory collects the parts and wraps them only
 * when there is more than one. The wrapper owns its parts and passes each call on to them in
 * order, the system's first.
 */
#include "adaptor_backends.h"

#include <vector>

#include "sim/socket_adaptor.h"

namespace velmora {

namespace {

// Several backends as one: the list is theirs together, a device goes back to the one that
// listed it, and a change of any of them is a change.
class JoinedHidBackend final : public HidBackend {
public:
    explicit JoinedHidBackend(std::vector<std::unique_ptr<HidBackend>> parts)
        : parts_(std::move(parts)) {}

    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> all;
        for (auto& part : parts_) {
            for (HidDeviceInfo& info : part->enumerate()) all.push_back(std::move(info));
        }
        return all;
    }
    // Lists every part afresh and compares by path, so an adaptor unplugged since the last listing
    // gives nullptr. If two parts list the same path, the earlier one gets the request.
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        for (auto& part : parts_) {
            for (const HidDeviceInfo& listed : part->enumerate()) {
                if (listed.path == info.path) return part->checkOut(info);
            }
        }
        return nullptr;
    }
    void setOnDeviceChange(std::function<void()> handler) override {
        for (auto& part : parts_) part->setOnDeviceChange(handler);
    }
    void start() override {
        for (auto& part : parts_) part->start();
    }

private:
    std::vector<std::unique_ptr<HidBackend>> parts_;
};

}  // namespace

std::unique_ptr<HidBackend> WindowAdaptorBackend(std::unique_ptr<HidBackend> system,
                                                 const QStringList& adaptorNames, Clock& clock) {
    std::vector<std::unique_ptr<HidBackend>> parts;
    parts.push_back(std::move(system));
    for (const QString& name : adaptorNames) {
        // Other names, such as a hidraw node, add no part, since the system's backend is already
        // in the list.
        if (!name.startsWith(QLatin1String(kVirtualAdaptorScheme))) continue;
        parts.push_back(std::make_unique<SocketHidBackend>(name, clock));
    }
    // front() is an lvalue and a unique_ptr cannot be copied, hence the move.
    if (parts.size() == 1) return std::move(parts.front());
    return std::make_unique<JoinedHidBackend>(std::move(parts));
}

}  // namespace velmora
