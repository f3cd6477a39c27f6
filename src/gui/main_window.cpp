#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "core/main_controller.h"
#include "gui/app_icon.h"
#include "gui/esc_list.h"
#include "gui/first_paint.h"

namespace velmora {

namespace {

constexpr int kClientWidth = 568;
constexpr int kClientHeight = 315;
// A window that is not painted by then gets its icon anyway.
constexpr int kIconFallbackMs = 1000;
// The window's designed place on the screen, top left of its frame.
constexpr QPoint kDesignedPlace(274, 150);

}  // namespace

QChar Mnemonic(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return {};
}

QPoint PlaceOnScreen(const QRect& designed, const QRect& available) {
    if (available.isEmpty()) return designed.topLeft();
    // Back from the far edge by what runs over it, but never past the near edge.
    const auto fit = [](int pos, int size, int start, int length) {
        return std::max(start, std::min(pos, start + length - size));
    };
    return {fit(designed.x(), designed.width(), available.x(), available.width()),
            fit(designed.y(), designed.height(), available.y(), available.height())};
}

QString ExceptionText(const QString& message) {
    if (message.isEmpty() || message.endsWith(QLatin1Char('.'))) return message;
    return message + QLatin1Char('.');
}

void ShowExceptionBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                    ExceptionText(message), QMessageBox::Ok);
    box.exec();
}

LampShape::LampShape(QWidget* parent) : QWidget(parent) {}

void LampShape::setLamp(Lamp lamp) {
    lamp_ = lamp;
    update();
}

QColor LampShape::brushColor() const { return QColor::fromRgb(static_cast<QRgb>(lamp_)); }

void LampShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(brushColor());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Velmora USB LINK"));
    // Fixed single border: system menu, minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont f = QApplication::font();
    f.setPixelSize(12);
    setFont(f);
    // The icon goes to the window manager as pixels at every size; the first picture does not
    // need it.
    // The frame is known once the window is on the screen: it may push the window off it.
    new FirstPaintWatch(
        this, kIconFallbackMs,
        [this] {
            setWindowIcon(AppIcon());
            keepOnScreen();
        },
        this);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);
    buildControls();
    buildMenus();
    buildEscList();
    chainTabOrder();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // At the designed place when it fits there: a large scale factor makes the window large for
    // its screen. The frame is not known yet; keepOnScreen() minds it once shown.
    const QScreen* screen = QGuiApplication::screenAt(kDesignedPlace);
    if (!screen) screen = QGuiApplication::primaryScreen();
    move(screen ? PlaceOnScreen(QRect(kDesignedPlace, sizeHint()), screen->availableGeometry())
                : kDesignedPlace);
}

void MainWindow::keepOnScreen() {
    if (const QScreen* on = screen()) {
        const QPoint place = PlaceOnScreen(frameGeometry(), on->availableGeometry());
        if (place != frameGeometry().topLeft()) move(place);
    }
}

MainWindow::~MainWindow() {
    if (cursorBusy_) QApplication::restoreOverrideCursor();
}

void MainWindow::setController(MainController* controller, Dispatch dispatch) {
    controller_ = controller;
    dispatch_ = std::move(dispatch);
    tell([](MainController& c) { c.create(); });
}

void MainWindow::attachWorkshop(Dispatch dispatch, WorkshopActions actions) {
    dispatch_ = std::move(dispatch);
    workshop_ = std::move(actions);
}

void MainWindow::tell(ControllerCall call) {
    if (dispatch_) return dispatch_(std::move(call));
    if (!controller_) return;
    run([this, &call] { call(*controller_); });
}

void MainWindow::useQtTranslations() {
    qtTranslations_.use(facts_.langIndex == 1 ? Language::Chinese : Language::English);
}

void MainWindow::wake() {
    if (!isVisible()) return;  // still being created: it comes to the front when shown
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void MainWindow::activated() {
    if (activated_) return;
    activated_ = true;
    tell([](MainController& c) { c.activate(); });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Without a window manager (or on a headless screen) the window may never become active; the
    // first show then stands in for the first activation.
    if (!activated_) QTimer::singleShot(0, this, &MainWindow::activated);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) activated();
    // The window is disabled while a transfer runs; the database may not change under it.
    if (event->type() == QEvent::EnabledChange && openDatabaseItem_) {
        openDatabaseItem_->setEnabled(isEnabled());
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (facts_.close == CloseAction::Refuse) {
        // Stopping now would leave the ESC without a working firmware. The close request arrives
        // inside the flash's own waits, so the notice must not run an event loop of its own: that
        // would hold every frame back until the user dismissed it.
        event->ignore();
        if (!flashNotice_) {
            auto* notice = new QMessageBox(QMessageBox::Information, windowTitle(),
                                           facts_.closeText, QMessageBox::Ok, this);
            notice->setObjectName(QStringLiteral("flashNotice"));
            notice->setTextFormat(Qt::PlainText);
            notice->setWindowModality(Qt::NonModal);
            notice->setAttribute(Qt::WA_DeleteOnClose);
            flashNotice_ = notice;
        }
        // The window is disabled while it flashes; the notice, a window of its own, must still
        // take its OK.
        flashNotice_->setEnabled(true);
        flashNotice_->show();
        flashNotice_->raise();
        return;
    }
    // Settings chosen but not applied would be lost without a word.
    if (facts_.close == CloseAction::Ask && !askQuestion(facts_.closeText, windowTitle()))
        return event->ignore();
    QMainWindow::closeEvent(event);
}

void MainWindow::setWindowFacts(const WindowFacts& facts) {
    const bool language = !translationsChosen_ || facts.langIndex != facts_.langIndex;
    facts_ = facts;
    saveSettingsItem_->setEnabled(facts_.settingsFiles);
    loadSettingsItem_->setEnabled(facts_.settingsFiles);
    escList_->setLampWords(facts_.texts.escLampOn, facts_.texts.escLampOff);
    // Qt's own buttons in the language the logic chose.
    if (language) {
        translationsChosen_ = true;
        useQtTranslations();
    }
}

}  // namespace velmora
