#include "gui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "gui/about_dialog.h"
#include "gui/app_icon.h"
#include "gui/help.h"
#include "gui/info_dialog.h"
#include "gui/logo_picture.h"
#include "logic/headless_view.h"
#include "logic/main_controller.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitResources() { Q_INIT_RESOURCE(app); }

namespace velmora {

namespace {

constexpr int kClientWidth = 568;
constexpr int kClientHeight = 315;

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                 bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setEnabled(false);
    return button;
}

QComboBox* addCombo(QWidget* parent, const char* name, QRect geometry) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setGeometry(geometry);
    combo->setEditable(false);
    combo->setEnabled(false);
    return combo;
}

// A control that stays readable while the window is disabled during a command: the progress of an
// upgrade must not be greyed out with the rest. It takes no input, so nothing is let through.
void KeepReadableWhenDisabled(QWidget* widget) {
    QPalette palette = widget->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
    }
    widget->setPalette(palette);
}

// A file dialog is titled like the menu item that opened it, without its "...".
QString dialogTitle(const QAction* item) {
    QString title = PlainCaption(item->text());
    if (title.endsWith(QLatin1String("..."))) title.chop(3);
    return title;
}

// Sets a caption from the language table; an empty one keeps what the control shows.
void SetCaption(QAbstractButton* button, const QString& text) {
    if (!text.isEmpty()) button->setText(text);
}
void SetCaption(QLabel* label, const QString& text) {
    if (!text.isEmpty()) label->setText(text);
}
void SetCaption(QGroupBox* box, const QString& text) {
    if (!text.isEmpty()) box->setTitle(text);
}
void SetCaption(QAction* action, const QString& text) {
    if (!text.isEmpty()) action->setText(text);
}

}  // namespace

QString PlainCaption(const QString& caption) {
    QString plain;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "(&X)" after a translated text is the mnemonic alone and goes whole.
        if (caption[i] == QLatin1Char('(') && i + 3 < caption.size() &&
            caption[i + 1] == QLatin1Char('&') && caption[i + 3] == QLatin1Char(')') &&
            caption[i + 2] != QLatin1Char('&')) {
            i += 3;
            continue;
        }
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) plain += caption[++i];
            continue;
        }
        plain += caption[i];
    }
    return plain.trimmed();
}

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

template <typename Fn>
void MainWindow::run(Fn&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowExceptionBox(QString());
    }
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    InitResources();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Velmora USB LINK"));
    // Fixed single border: system menu, minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont f = QApplication::font();
    f.setPixelSize(12);
    setFont(f);
    setWindowIcon(AppIcon());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);
    buildControls();
    buildMenus();
    chainTabOrder();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(274, 150);
}

MainWindow::~MainWindow() {
    if (cursorBusy_) QApplication::restoreOverrideCursor();
}

void MainWindow::buildControls() {
    QWidget* client = centralWidget();
    static constexpr std::array<const char*, kSettingBoxCount> labelNames{
        "BatteryLabel",       "BrakeLabel", "TimingLabel",  "CutOffTypeLabel",
        "CutOffVoltageLabel", "StartLabel", "GovernorLabel"};
    static constexpr std::array<const char*, kSettingBoxCount> comboNames{
        "BatteryBox",       "BrakeBox", "TimingBox",  "CutOffTypeBox",
        "CutOffVoltageBox", "StartBox", "GovernorBox"};
    static constexpr std::array<int, kSettingBoxCount> comboTops{16, 48, 80, 112, 144, 176, 209};
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        QLabel* label =
            addLabel(client, labelNames[i], SettingLabels()[i], 16, comboTops[i] + 4, true);
        offerTopicHelp(label, i + 1);
        QComboBox* c = addCombo(client, comboNames[i], QRect(160, comboTops[i], 122, 22));
        c->addItems(boxes[i].items);
        c->setCurrentIndex(boxes[i].selected);
        // The label names the box for screen readers, and its mnemonic moves the focus there.
        label->setBuddy(c);
        c->setAccessibleName(SettingLabels()[i]);
        settingLabels_[i] = label;
        combos_[i] = c;
    }

    settingsGroup_ = new QGroupBox(QStringLiteral("Setting Control"), client);
    settingsGroup_->setObjectName(QStringLiteral("SettingsGroup"));
    settingsGroup_->setGeometry(295, 8, 258, 99);
    offerTopicHelp(settingsGroup_, 8);
    sendLabel_ =
        addLabel(settingsGroup_, "SendLabel", QStringLiteral("Send Settings to ESC"), 16, 25);
    sendLabel_->setWordWrap(true);
    sendLabel_->setFixedWidth(121);
    sendLabel_->adjustSize();
    applyButton_ =
        addButton(settingsGroup_, "ApplyButton", QStringLiteral("&Apply"), {144, 24, 99, 25});
    restoreLabel_ = addLabel(settingsGroup_, "RestoreLabel",
                             QStringLiteral("Restore to Factory Settings"), 16, 59);
    restoreLabel_->setWordWrap(true);
    restoreLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    restoreLabel_->setFixedSize(121, 37);
    defaultsButton_ =
        addButton(settingsGroup_, "DefaultsButton", QStringLiteral("&Defaults"), {144, 56, 99, 25});

    linkGroup_ = new QGroupBox(QStringLiteral("USB LINK"), client);
    linkGroup_->setObjectName(QStringLiteral("LinkGroup"));
    linkGroup_->setGeometry(295, 121, 258, 96);
    offerTopicHelp(linkGroup_, 9);
    firmwareList_ = addCombo(linkGroup_, "FirmwareList", {16, 18, 226, 22});
    firmwareList_->setAccessibleName(QStringLiteral("Firmware versions"));
    statusLabel_ = addLabel(linkGroup_, "StatusLabel", QStringLiteral("Status"), 16, 47);
    progressBar_ = new QProgressBar(linkGroup_);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setGeometry(57, 46, 81, 17);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setVisible(false);
    progressBar_->setAccessibleName(QStringLiteral("Status"));
    upgradeButton_ =
        addButton(linkGroup_, "UpgradeButton", QStringLiteral("&Upgrade"), {144, 42, 99, 25});
    statusLine_ = new QLineEdit(linkGroup_);
    statusLine_->setObjectName(QStringLiteral("StatusLine"));
    statusLine_->setGeometry(16, 70, 226, 22);
    statusLine_->setReadOnly(true);
    statusLine_->setFocusPolicy(Qt::NoFocus);
    statusLine_->setAccessibleName(QStringLiteral("Status"));
    for (QWidget* w : std::initializer_list<QWidget*>{statusLabel_, progressBar_, statusLine_}) {
        KeepReadableWhenDisabled(w);
    }

    connectionGroup_ = new QGroupBox(QStringLiteral("Connection Status"), client);
    connectionGroup_->setObjectName(QStringLiteral("ConnectionGroup"));
    connectionGroup_->setGeometry(16, 248, 266, 58);
    offerTopicHelp(connectionGroup_, 10);
    escLamp_ = new LampShape(connectionGroup_);
    escLamp_->setObjectName(QStringLiteral("EscLamp"));
    escLamp_->setGeometry(24, 32, 17, 10);
    escLamp_->setAccessibleName(QStringLiteral("Speed Controller"));
    escLampLabel_ =
        addLabel(connectionGroup_, "EscLampLabel", QStringLiteral("Speed Controller"), 51, 30);
    busyLamp_ = new LampShape(connectionGroup_);
    busyLamp_->setObjectName(QStringLiteral("BusyLamp"));
    busyLamp_->setGeometry(184, 32, 17, 10);
    busyLamp_->setAccessibleName(QStringLiteral("Busy"));
    busyLampLabel_ = addLabel(connectionGroup_, "BusyLampLabel", QStringLiteral("Busy"), 212, 30);
    describeLamps();

    logoImage_ = new QLabel(client);
    logoImage_->setObjectName(QStringLiteral("Logo"));
    logoImage_->setGeometry(312, 223, 225, 60);
    logoImage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // shown at its size, cut at the frame
    logoImage_->setPixmap(QPixmap(QStringLiteral(":/velmora/logo.png")));
    logoImage_->setAccessibleName(QStringLiteral("Velmora USB LINK"));

    versionLabel_ =
        addLabel(client, "VersionLabel", QStringLiteral("Velmora USB LINK "), 323, 288, true);
    versionLabel_->setTextFormat(Qt::PlainText);  // the version comes from the database file

    adaptorList_ = new QListWidget(client);
    adaptorList_->setObjectName(QStringLiteral("AdaptorList"));
    adaptorList_->setGeometry(394, 104, 159, 36);
    adaptorList_->setVisible(false);

    // The guidance line sits below the designed client area, apart from the status line: what
    // the tool sees and the next step. Two lines' room, so a long folder name is not cut.
    guidance_ = new QLabel(this);
    guidance_->setObjectName(QStringLiteral("GuidanceLine"));
    guidance_->setTextFormat(Qt::PlainText);  // it quotes the ESC's identity texts
    guidance_->setWordWrap(true);
    guidance_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    guidance_->setMinimumHeight(2 * guidance_->fontMetrics().lineSpacing() + 4);
    guidance_->setContentsMargins(10, 0, 10, 0);
    guidance_->setAccessibleName(QStringLiteral("Guidance"));
    statusBar()->setAccessibleName(QStringLiteral("Guidance"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(guidance_, 1);

    supervisorTimer_ = new QTimer(this);
    supervisorTimer_->setObjectName(QStringLiteral("SupervisorTimer"));
    supervisorTimer_->setInterval(100);
    connect(supervisorTimer_, &QTimer::timeout, this, [this] {
        if (controller_) run([this] { controller_->onTick(); });
    });

    connect(applyButton_, &QPushButton::clicked, this, [this] {
        if (controller_) run([this] { controller_->applySettings(); });
    });
    connect(defaultsButton_, &QPushButton::clicked, this, [this] {
        if (controller_) run([this] { controller_->restoreDefaults(); });
    });
    connect(upgradeButton_, &QPushButton::clicked, this, [this] {
        if (controller_) run([this] { controller_->upgradeFirmware(); });
    });
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    bar->setAccessibleName(QStringLiteral("Menu"));

    fileMenu_ = bar->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("FileMenu"));
    // Settings files come before Exit; the other items are as designed.
    saveSettingsItem_ = fileMenu_->addAction(QStringLiteral("&Save Settings..."), this, [this] {
        if (controller_) run([this] { settingsFile(FileAction::Save); });
    });
    saveSettingsItem_->setObjectName(QStringLiteral("SaveSettingsItem"));
    loadSettingsItem_ = fileMenu_->addAction(QStringLiteral("&Load Settings..."), this, [this] {
        if (controller_) run([this] { settingsFile(FileAction::Load); });
    });
    loadSettingsItem_->setObjectName(QStringLiteral("LoadSettingsItem"));
    updateSettingsFileItems();
    fileMenu_->addSeparator();
    exitItem_ = fileMenu_->addAction(QStringLiteral("&Exit"), this, &MainWindow::exitProgram);
    exitItem_->setObjectName(QStringLiteral("ExitItem"));

    deviceMenu_ = bar->addMenu(QStringLiteral("&Device"));
    deviceMenu_->setObjectName(QStringLiteral("DeviceMenu"));
    addDeviceItem(QStringLiteral("USB Link Adaptor"));
    deviceMenu_->actions().first()->setObjectName(QStringLiteral("AdaptorItem"));

    helpMenu_ = bar->addMenu(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("HelpMenu"));
    userGuideItem_ =
        helpMenu_->addAction(QStringLiteral("Help..."), this, &MainWindow::openUserGuide);
    userGuideItem_->setObjectName(QStringLiteral("UserGuideItem"));
    userGuideItem_->setShortcut(QKeySequence(Qt::Key_F1));
    userGuideItem_->setShortcutContext(Qt::WindowShortcut);
    // The languages are named in their own language, so a user can find the way back.
    languageMenu_ = helpMenu_->addMenu(QStringLiteral("&Language"));
    languageMenu_->setObjectName(QStringLiteral("LanguageMenu"));
    auto* languages = new QActionGroup(languageMenu_);
    englishItem_ = languageMenu_->addAction(QStringLiteral("&English"), this,
                                            [this] { chooseLanguage(Language::English); });
    englishItem_->setObjectName(QStringLiteral("EnglishItem"));
    chineseItem_ = languageMenu_->addAction(QStringLiteral("中文(&C)"), this,
                                            [this] { chooseLanguage(Language::Chinese); });
    chineseItem_->setObjectName(QStringLiteral("ChineseItem"));
    for (QAction* a : {englishItem_, chineseItem_}) {
        a->setCheckable(true);
        languages->addAction(a);
    }
    englishItem_->setChecked(true);
    connect(languageMenu_, &QMenu::aboutToShow, this, [this] {
        const bool chinese = controller_ && controller_->lang().langIndex() == 1;
        (chinese ? chineseItem_ : englishItem_)->setChecked(true);
    });
    saveSupportReportItem_ = helpMenu_->addAction(QStringLiteral("Save Support &Report..."), this,
                                                  &MainWindow::saveSupportReport);
    saveSupportReportItem_->setObjectName(QStringLiteral("SaveSupportReportItem"));
    aboutItem_ = helpMenu_->addAction(QStringLiteral("&About..."), this, &MainWindow::showAbout);
    aboutItem_->setObjectName(QStringLiteral("AboutItem"));
}

void MainWindow::chainTabOrder() {
    // As the window reads: the settings top to bottom, then the boxes on the right, each top to
    // bottom (the firmware list before its Upgrade button).
    QList<QWidget*> chain;
    for (QComboBox* c : combos_) chain << c;
    chain << applyButton_ << defaultsButton_ << firmwareList_ << upgradeButton_ << adaptorList_;
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MainWindow::offerTopicHelp(QWidget* widget, int tag) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, tag](QPoint at) {
        if (!controller_) return;
        const QString page = TopicHelpPage(controller_->lang().langIndex(), controller_->exeDir());
        if (page.isEmpty() || !QFileInfo::exists(page)) return;  // nothing to offer
        QMenu menu(this);
        menu.addAction(userGuideItem_->text(), this, [this, tag] { openTopicHelp(tag); });
        menu.exec(widget->mapToGlobal(at));
    });
}

void MainWindow::setController(MainController* controller) {
    controller_ = controller;
    if (controller_) run([this] { controller_->create(); });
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
    if (controller_) run([this] { controller_->activate(); });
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
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (controller_ && controller_->flashing()) {
        // Stopping now would leave the ESC without a working firmware. The close request arrives
        // inside the flash's own waits, so the notice must not run an event loop of its own: that
        // would hold every frame back until the user dismissed it.
        event->ignore();
        if (!flashNotice_) {
            auto* notice = new QMessageBox(
                QMessageBox::Information, windowTitle(),
                QStringLiteral("A firmware upgrade is running. Please wait until it has finished."),
                QMessageBox::Ok, this);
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
    QMainWindow::closeEvent(event);
}

void MainWindow::exitProgram() { close(); }

void MainWindow::openUserGuide() {
    if (!controller_) return;
    if (velmora::OpenUserGuide(controller_->exeDir()) == HelpOpened::NoViewer) {
        showMessageBox(controller_->lang()
                           .text(QStringLiteral("help_no_viewer"),
                                 QStringLiteral("No program for PDF documents was found. Install "
                                                "a PDF viewer to read the user guide:\n%1"))
                           .arg(controller_->exeDir() + QStringLiteral("help.pdf")),
                       caption());
    }
}

void MainWindow::chooseLanguage(Language language) {
    if (!controller_) return;
    const QString error = controller_->ChooseLanguage(language);
    if (!error.isEmpty()) showMessageBox(error, caption());
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::openTopicHelp(int tag) {
    if (!controller_) return;
    velmora::OpenTopicHelp(controller_->state(), controller_->lang().langIndex(),
                           controller_->exeDir(), tag);
}

// MainView

void MainWindow::applyCaptions(const WindowCaptions& c) {
    const QString guidanceName = langText("guidance_name", QStringLiteral("Guidance"));
    guidance_->setAccessibleName(guidanceName);
    statusBar()->setAccessibleName(guidanceName);
    setWindowTitle(c.title);
    fileMenu_->setTitle(c.file);
    exitItem_->setText(c.exit);
    deviceMenu_->setTitle(c.device);
    helpMenu_->setTitle(c.help);
    userGuideItem_->setText(c.helpItem);
    aboutItem_->setText(c.about);
    saveSupportReportItem_->setText(
        langText("help_menu_support_report", QStringLiteral("Save Support &Report...")));

    for (int i = 0; i < kSettingBoxCount; ++i) {
        SetCaption(settingLabels_[i], c.settingLabels[i]);
        settingLabels_[i]->adjustSize();
        combos_[i]->setAccessibleName(PlainCaption(settingLabels_[i]->text()));
    }
    SetCaption(settingsGroup_, c.settingGroup);
    SetCaption(sendLabel_, c.sendLabel);
    sendLabel_->adjustSize();
    SetCaption(applyButton_, c.apply);
    SetCaption(restoreLabel_, c.restoreLabel);
    SetCaption(defaultsButton_, c.defaults);
    SetCaption(linkGroup_, c.linkGroup);
    SetCaption(statusLabel_, c.statusLabel);
    statusLabel_->adjustSize();
    SetCaption(upgradeButton_, c.upgrade);
    if (!c.firmwareList.isEmpty()) firmwareList_->setAccessibleName(c.firmwareList);
    if (!c.progress.isEmpty()) progressText_ = c.progress;
    statusLine_->setAccessibleName(PlainCaption(statusLabel_->text()));
    progressBar_->setAccessibleName(PlainCaption(statusLabel_->text()));
    SetCaption(connectionGroup_, c.connectionGroup);
    SetCaption(escLampLabel_, c.escLamp);
    escLampLabel_->adjustSize();
    escLamp_->setAccessibleName(PlainCaption(escLampLabel_->text()));
    SetCaption(busyLampLabel_, c.busyLamp);
    busyLampLabel_->adjustSize();
    busyLamp_->setAccessibleName(PlainCaption(busyLampLabel_->text()));
    logoImage_->setAccessibleName(c.title);
    if (!c.menuBar.isEmpty()) menuBar()->setAccessibleName(c.menuBar);
    SetCaption(deviceMenu_->actions().first(), c.adaptorItem);
    SetCaption(saveSettingsItem_, c.saveSettings);
    SetCaption(loadSettingsItem_, c.loadSettings);
    if (!c.language.isEmpty()) languageMenu_->setTitle(c.language);
}

bool MainWindow::loadLogo(const QString& path) {
    const std::optional<QPixmap> picture = ReadLogoPicture(path);
    if (!picture) return false;
    logoImage_->setPixmap(*picture);
    return true;
}

Lamp MainWindow::busyLamp() const { return busyLamp_->lamp(); }

void MainWindow::setBusyLamp(Lamp lamp) {
    // Every pass resets the lamp; repainting an unchanged lamp would cost an idle window CPU.
    if (busyLamp_->lamp() == lamp) return;
    busyLamp_->setLamp(lamp);
    busyLamp_->repaint();
    describeLamps();
}

bool MainWindow::progressVisible() const { return progressBar_->isVisibleTo(this); }

void MainWindow::advanceProgress(int step) { setProgressPosition(progressBar_->value() + step); }

Lamp MainWindow::escLamp() const { return escLamp_->lamp(); }

void MainWindow::setEscLamp(Lamp lamp) {
    if (escLamp_->lamp() == lamp) return;
    escLamp_->setLamp(lamp);
    escLamp_->repaint();
    describeLamps();
    updateSettingsFileItems();
}

void MainWindow::updateSettingsFileItems() {
    const bool ready = escLamp_->lamp() == Lamp::On;
    saveSettingsItem_->setEnabled(ready);
    loadSettingsItem_->setEnabled(ready);
}

QString MainWindow::langText(const char* key, const QString& fallback) const {
    return controller_ ? controller_->lang().text(QLatin1String(key), fallback) : fallback;
}

void MainWindow::describeLamps() {
    const QString esc =
        escLamp_->lamp() == Lamp::On
            ? langText("lamp_esc_on", QStringLiteral("Speed Controller: ready"))
            : langText("lamp_esc_off", QStringLiteral("Speed Controller: not ready"));
    const QString busy = busyLamp_->lamp() == Lamp::On
                             ? langText("lamp_busy_on", QStringLiteral("Busy: data is moving"))
                             : langText("lamp_busy_off", QStringLiteral("Busy: idle"));
    escLamp_->setToolTip(esc);
    escLamp_->setAccessibleDescription(esc);
    busyLamp_->setToolTip(busy);
    busyLamp_->setAccessibleDescription(busy);
}

QString MainWindow::caption() const { return windowTitle(); }

QString MainWindow::statusLine() const { return statusLine_->text(); }

void MainWindow::setStatusLine(const QString& text) {
    recentMessages_.note(MessageKind::Status, text);
    statusLine_->setText(text);
    statusLine_->setCursorPosition(0);
}

void MainWindow::showInfoDialog(const QString& text) {
    recentMessages_.note(MessageKind::Dialog, text);
    if (hooks_.info) {
        hooks_.info(text, windowTitle());
        return;
    }
    // Owned by the window, centred on it; destroyed when it closes.
    InfoDialog dialog(this);
    dialog.setWindowTitle(windowTitle());
    dialog.setText(text);
    dialog.exec();
}

void MainWindow::showMessageBox(const QString& text, const QString& caption) {
    recentMessages_.note(MessageKind::Dialog, text);
    if (hooks_.message) {
        hooks_.message(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // the texts carry versions from files and the ESC
    box.exec();
}

bool MainWindow::askQuestion(const QString& text, const QString& caption) {
    recentMessages_.note(MessageKind::Question, text);
    if (hooks_.question) return hooks_.question(text, caption);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

int MainWindow::itemCount(SettingBox box) const { return combo(box)->count(); }

QString MainWindow::itemText(SettingBox box, int index) const {
    return combo(box)->itemText(index);
}

void MainWindow::setItemText(SettingBox box, int index, const QString& text) {
    if (index >= 0 && index < combo(box)->count()) combo(box)->setItemText(index, text);
}

int MainWindow::selectedIndex(SettingBox box) const { return combo(box)->currentIndex(); }

void MainWindow::setSelectedIndex(SettingBox box, int index) {
    combo(box)->setCurrentIndex(index >= 0 && index < combo(box)->count() ? index : -1);
}

bool MainWindow::settingEnabled(SettingBox box) const { return combo(box)->isEnabledTo(this); }

void MainWindow::setSettingEnabled(SettingBox box, bool enabled) {
    combo(box)->setEnabled(enabled);
}

QPushButton* MainWindow::button(Button which) const {
    switch (which) {
        case Button::Apply:
            return applyButton_;
        case Button::Defaults:
            return defaultsButton_;
        case Button::Upgrade:
            break;
    }
    return upgradeButton_;
}

bool MainWindow::buttonEnabled(Button which) const { return button(which)->isEnabledTo(this); }

void MainWindow::setButtonEnabled(Button which, bool enabled) {
    button(which)->setEnabled(enabled);
}

void MainWindow::clearSoftware() { firmwareList_->clear(); }

void MainWindow::addSoftware(const QString& versionName) {
    // The item's text may be marked; the version name itself is kept as the item's data.
    firmwareList_->addItem(versionName, versionName);
}

int MainWindow::softwareCount() const { return firmwareList_->count(); }

void MainWindow::setSoftwareIndex(int index) {
    firmwareList_->setCurrentIndex(index >= 0 && index < firmwareList_->count() ? index : -1);
}

QString MainWindow::softwareText() const {
    return firmwareList_->currentIndex() >= 0 ? firmwareList_->currentData().toString() : QString();
}

void MainWindow::setInstalledSoftware(int index) {
    const QString mark = langText("software_on_esc", QStringLiteral("(on the ESC)"));
    for (int i = 0; i < firmwareList_->count(); ++i) {
        const QString name = firmwareList_->itemData(i).toString();
        firmwareList_->setItemText(i, i == index ? name + QLatin1Char(' ') + mark : name);
    }
}

bool MainWindow::softwareEnabled() const { return firmwareList_->isEnabledTo(this); }

void MainWindow::setSoftwareEnabled(bool enabled) { firmwareList_->setEnabled(enabled); }

void MainWindow::removeDeviceItemsAfterFirst() {
    const QList<QAction*> items = deviceMenu_->actions();
    for (qsizetype i = 1; i < items.size(); ++i) {
        deviceMenu_->removeAction(items[i]);
        delete items[i];
    }
}

void MainWindow::addDeviceItem(const QString& caption) {
    QAction* item = deviceMenu_->addAction(caption);
    item->setCheckable(true);
    item->setChecked(true);
    // The check mark is a display only: choosing the item must not clear it.
    connect(item, &QAction::toggled, item, [item](bool on) {
        if (!on) item->setChecked(true);
    });
}

QString MainWindow::versionLabel() const { return versionLabel_->text(); }

void MainWindow::setVersionLabel(const QString& text) {
    versionLabel_->setText(text);
    versionLabel_->adjustSize();
}

void MainWindow::setWindowEnabled(bool enabled) { setEnabled(enabled); }

void MainWindow::setBusyCursor(bool busy) {
    if (busy == cursorBusy_) return;
    cursorBusy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool MainWindow::supervisorTimerEnabled() const { return supervisorTimer_->isActive(); }

void MainWindow::setSupervisorTimer(bool enabled) {
    if (enabled) {
        supervisorTimer_->start();
    } else {
        supervisorTimer_->stop();
    }
}

void MainWindow::setProgressMaximum(int maximum) { progressBar_->setMaximum(maximum); }

void MainWindow::setProgressPosition(int position) {
    // The bar ignores values outside its range; a step past the end stops at the end instead.
    progressBar_->setValue(std::clamp(position, progressBar_->minimum(), progressBar_->maximum()));
}

void MainWindow::setProgressVisible(bool visible) {
    progressBar_->setVisible(visible);
    if (!visible) {
        progressBar_->setTextVisible(false);
        progressBar_->setAccessibleDescription(QString());
    }
}

void MainWindow::setProgressStage(int stage, int stages) {
    const QString text = QString(progressText_).arg(stage).arg(stages);
    // The bar reads "%" sequences in its format; the stage text is shown as it is.
    progressBar_->setFormat(QString(text).replace(QLatin1Char('%'), QStringLiteral("%%")));
    progressBar_->setTextVisible(true);
    progressBar_->setAccessibleDescription(text);
}

int MainWindow::progressPosition() const { return progressBar_->value(); }

void MainWindow::setGuidance(Guidance, const QString& text) {
    if (guidance_->text() == text) return;  // every tick sets it; most change nothing
    guidance_->setText(text);
    guidance_->setAccessibleDescription(text);
}

void MainWindow::settingsFile(FileAction action) {
    const bool save = action == FileAction::Save;
    QString path;
    if (hooks_.fileName) {
        path = hooks_.fileName(save);
    } else if (save) {
        path = QFileDialog::getSaveFileName(this, dialogTitle(saveSettingsItem_), QString(),
                                            kSettingsFileFilter);
    } else {
        // Opens where the settings saved before an upgrade or a reset are.
        const QString saved = controller_->settingsBackupFolder();
        path = QFileDialog::getOpenFileName(this, dialogTitle(loadSettingsItem_),
                                            QFileInfo(saved).isDir() ? saved : QString(),
                                            kSettingsFileFilter);
    }
    if (path.isEmpty()) return;
    if (save && QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".json");
        // The dialog asked about the name as typed; the name with the suffix may be another file.
        if (QFileInfo::exists(path) &&
            !askQuestion(controller_->lang()
                             .text(QStringLiteral("file_replace"),
                                   QStringLiteral("%1 already exists. Do you want to replace it?"))
                             .arg(QFileInfo(path).fileName()),
                         caption())) {
            return;
        }
    }
    const QString error =
        save ? controller_->SaveSettingsTo(path) : controller_->LoadSettingsFrom(path);
    if (!error.isEmpty()) showMessageBox(error, caption());
}

}  // namespace velmora
