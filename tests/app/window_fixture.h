#pragma once
// The offscreen main window, alone or with its logic, for the window tests.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "core/main_controller.h"
#include "gui/main_window.h"
#include "link/clock.h"
#include "sim/sim_backend.h"

namespace velmora {

// No adaptor is ever present.
class NullBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo&) override { return nullptr; }
    void setOnDeviceChange(std::function<void()> handler) override {
        onChange_ = std::move(handler);
    }
    void start() override {}

private:
    std::function<void()> onChange_;
};

struct Dialog {
    QString text, caption, statusLineMeanwhile;
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        window.dialogHooks().info = [this](const QString& text, const QString& caption) {
            dialogs.push_back({text, caption, window.statusLine()});
        };
    }
    template <typename T = QWidget>
    T* child(const char* name) {
        T* w = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QColor lamp(const char* name) { return child<LampShape>(name)->brushColor(); }
    QPixmap logo() { return child<QLabel>("Logo")->pixmap(); }

    MainWindow window;
    std::vector<Dialog> dialogs;
};

// A window with its logic, created beside a folder that plays the executable's.
class WithController : public MainWindowTest {
protected:
    void create() {
        controller = std::make_unique<MainController>(window, clock, *createOn, exeDir());
        window.setController(controller.get());
    }
    QString exeDir() const { return dir.path() + QLatin1Char('/'); }
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir dir;
    FakeClock clock;
    NullBackend backend;
    // Adaptors with simulated ESCs, for a test that needs one (createOn = &sim).
    SimHidBackend sim{clock};
    HidBackend* createOn = &backend;  // the backend the next create() uses
    std::unique_ptr<MainController> controller;
};

}  // namespace velmora
