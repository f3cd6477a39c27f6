// velmora-usb-link-demo: the real window on a simulated adaptor with an ESC behind it, and the demo
// firmware database, rule file and language file that the build puts beside this executable.

#include <QApplication>
#include <cstdio>
#include <exception>

#include "logic/main_controller.h"
#include "gui/main_window.h"
#include "base/state.h"
#include "demo_setup.h"
#include "link/clock.h"

int main(int argc, char* argv[]) {
    using namespace velmora;
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Velmora USB LINK demo"));

        RealClock clock;
        demo::DemoAdaptor adaptor(clock);
        AppState state;
        MainWindow window;
        MainController controller(state, window, adaptor.clock(), adaptor.backend(),
                                  QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        window.setController(&controller);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-usb-link-demo: %s\n", e.what());
    }
    return 1;
}
