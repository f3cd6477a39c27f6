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
    setObjectName(QStringLiteral("frmMain"));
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
        "Label11", "Label10", "Label18", "Label21", "Label20", "Label9", "Label8"};
    static constexpr std::array<const char*, kSettingBoxCount> comboNames{
        "cbBattery",       "cbBrake", "cbTiming",  "cbCatOffType",
        "cbCatOffVoltage", "cbStart", "cbGovernor"};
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

    groupBox1_ = new QGroupBox(QStringLiteral("Setting Control"), client);
    groupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    groupBox1_->setGeometry(295, 8, 258, 99);
    offerTopicHelp(groupBox1_, 8);
    label3_ = addLabel(groupBox1_, "Label3", QStringLiteral("Send Settings to ESC"), 16, 25);
    label3_->setWordWrap(true);
    label3_->setFixedWidth(121);
    label3_->adjustSize();
    btnUpdate_ = addButton(groupBox1_, "btnUpdate", QStringLiteral("&Apply"), {144, 24, 99, 25});
    label4_ = addLabel(groupBox1_, "Label4", QStringLiteral("Restore to Factory Settings"), 16, 59);
    label4_->setWordWrap(true);
    label4_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label4_->setFixedSize(121, 37);
    btnDefault_ =
        addButton(groupBox1_, "btnDefault", QStringLiteral("&Defaults"), {144, 56, 99, 25});

    groupBox2_ = new QGroupBox(QStringLiteral("USB LINK"), client);
    groupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    groupBox2_->setGeometry(295, 121, 258, 96);
    offerTopicHelp(groupBox2_, 9);
    cbSoftware_ = addCombo(groupBox2_, "cbSoftware", {16, 18, 226, 22});
    cbSoftware_->setAccessibleName(QStringLiteral("Firmware versions"));
    label6_ = addLabel(groupBox2_, "Label6", QStringLiteral("Status"), 16, 47);
    progressBar1_ = new QProgressBar(groupBox2_);
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setGeometry(57, 46, 81, 17);
    progressBar1_->setRange(0, 100);
    progressBar1_->setValue(0);
    progressBar1_->setTextVisible(false);
    progressBar1_->setVisible(false);
    progressBar1_->setAccessibleName(QStringLiteral("Status"));
    btnUpdateFirmware_ =
        addButton(groupBox2_, "btnUpdateFirmware", QStringLiteral("&Upgrade"), {144, 42, 99, 25});
    eMessage_ = new QLineEdit(groupBox2_);
    eMessage_->setObjectName(QStringLiteral("eMessage"));
    eMessage_->setGeometry(16, 70, 226, 22);
    eMessage_->setReadOnly(true);
    eMessage_->setFocusPolicy(Qt::NoFocus);
    eMessage_->setAccessibleName(QStringLiteral("Status"));
    for (QWidget* w : std::initializer_list<QWidget*>{label6_, progressBar1_, eMessage_}) {
        KeepReadableWhenDisabled(w);
    }

    groupBox3_ = new QGroupBox(QStringLiteral("Connection Status"), client);
    groupBox3_->setObjectName(QStringLiteral("GroupBox3"));
    groupBox3_->setGeometry(16, 248, 266, 58);
    offerTopicHelp(groupBox3_, 10);
    shape1_ = new LampShape(groupBox3_);
    shape1_->setObjectName(QStringLiteral("Shape1"));
    shape1_->setGeometry(24, 32, 17, 10);
    shape1_->setAccessibleName(QStringLiteral("Speed Controller"));
    label1_ = addLabel(groupBox3_, "Label1", QStringLiteral("Speed Controller"), 51, 30);
    shape2_ = new LampShape(groupBox3_);
    shape2_->setObjectName(QStringLiteral("Shape2"));
    shape2_->setGeometry(184, 32, 17, 10);
    shape2_->setAccessibleName(QStringLiteral("Busy"));
    label2_ = addLabel(groupBox3_, "Label2", QStringLiteral("Busy"), 212, 30);
    describeLamps();

    image3_ = new QLabel(client);
    image3_->setObjectName(QStringLiteral("Image3"));
    image3_->setGeometry(312, 223, 225, 60);
    image3_->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // shown at its size, cut at the frame
    image3_->setPixmap(QPixmap(QStringLiteral(":/velmora/logo.png")));
    image3_->setAccessibleName(QStringLiteral("Velmora USB LINK"));

    lVersion_ = addLabel(client, "lVersion", QStringLiteral("Velmora USB LINK "), 323, 288, true);
    lVersion_->setTextFormat(Qt::PlainText);  // the version comes from the database file

    devListBox_ = new QListWidget(client);
    devListBox_->setObjectName(QStringLiteral("DevListBox"));
    devListBox_->setGeometry(394, 104, 159, 36);
    devListBox_->setVisible(false);

    // The guidance line sits below the designed client area, apart from the status line: what
    // the tool sees and the next step. Two lines' room, so a long folder name is not cut.
    guidance_ = new QLabel(this);
    guidance_->setObjectName(QStringLiteral("lGuidance"));
    guidance_->setTextFormat(Qt::PlainText);  // it quotes the ESC's identity texts
    guidance_->setWordWrap(true);
    guidance_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    guidance_->setMinimumHeight(2 * guidance_->fontMetrics().lineSpacing() + 4);
    guidance_->setContentsMargins(10, 0, 10, 0);
    guidance_->setAccessibleName(QStringLiteral("Guidance"));
    statusBar()->setAccessibleName(QStringLiteral("Guidance"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(guidance_, 1);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(100);
    connect(timer1_, &QTimer::timeout, this, [this] {
        if (controller_) run([this] { controller_->Timer1Timer(); });
    });

    connect(btnUpdate_, &QPushButton::clicked, this, [this] {
        if (controller_) run([this] { controller_->btnUpdateClick(); });
    });
    connect(btnDefault_, &QPushButton::clicked, this, [this] {
        if (controller_) run([this] { controller_->btnDefaultClick(); });
    });
    connect(btnUpdateFirmware_, &QPushButton::clicked, this, [this] {
        if (controller_) run([this] { controller_->btnUpdateFirmwareClick(); });
    });
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setAccessibleName(QStringLiteral("Menu"));

    file1_ = bar->addMenu(QStringLiteral("&File"));
    file1_->setObjectName(QStringLiteral("File1"));
    // Settings files come before Exit; the other items are as designed.
    saveSettings1_ = file1_->addAction(QStringLiteral("&Save Settings..."), this, [this] {
        if (controller_) run([this] { settingsFile(FileAction::Save); });
    });
    saveSettings1_->setObjectName(QStringLiteral("SaveSettings1"));
    loadSettings1_ = file1_->addAction(QStringLiteral("&Load Settings..."), this, [this] {
        if (controller_) run([this] { settingsFile(FileAction::Load); });
    });
    loadSettings1_->setObjectName(QStringLiteral("LoadSettings1"));
    updateSettingsFileItems();
    file1_->addSeparator();
    exit1_ = file1_->addAction(QStringLiteral("&Exit"), this, &MainWindow::Exit1Click);
    exit1_->setObjectName(QStringLiteral("Exit1"));

    device1_ = bar->addMenu(QStringLiteral("&Device"));
    device1_->setObjectName(QStringLiteral("Device1"));
    addDeviceItem(QStringLiteral("USB Link Adaptor"));
    device1_->actions().first()->setObjectName(QStringLiteral("USBLINKSilabsC8051F3201"));

    help1_ = bar->addMenu(QStringLiteral("&Help"));
    help1_->setObjectName(QStringLiteral("Help1"));
    help2_ = help1_->addAction(QStringLiteral("Help..."), this, &MainWindow::Help2Click);
    help2_->setObjectName(QStringLiteral("Help2"));
    help2_->setShortcut(QKeySequence(Qt::Key_F1));
    help2_->setShortcutContext(Qt::WindowShortcut);
    // The languages are named in their own language, so a user can find the way back.
    language1_ = help1_->addMenu(QStringLiteral("&Language"));
    language1_->setObjectName(QStringLiteral("Language1"));
    auto* languages = new QActionGroup(language1_);
    english1_ = language1_->addAction(QStringLiteral("&English"), this,
                                      [this] { LanguageClick(Language::English); });
    english1_->setObjectName(QStringLiteral("English1"));
    chinese1_ = language1_->addAction(QStringLiteral("中文(&C)"), this,
                                      [this] { LanguageClick(Language::Chinese); });
    chinese1_->setObjectName(QStringLiteral("Chinese1"));
    for (QAction* a : {english1_, chinese1_}) {
        a->setCheckable(true);
        languages->addAction(a);
    }
    english1_->setChecked(true);
    connect(language1_, &QMenu::aboutToShow, this, [this] {
        const bool chinese = controller_ && controller_->lang().langIndex() == 1;
        (chinese ? chinese1_ : english1_)->setChecked(true);
    });
    saveSupportReport_ = help1_->addAction(QStringLiteral("Save Support &Report..."), this,
                                           &MainWindow::SaveSupportReportClick);
    saveSupportReport_->setObjectName(QStringLiteral("SaveSupportReport"));
    about1_ = help1_->addAction(QStringLiteral("&About..."), this, &MainWindow::About1Click);
    about1_->setObjectName(QStringLiteral("About1"));
}

void MainWindow::chainTabOrder() {
    // As the window reads: the settings top to bottom, then the boxes on the right, each top to
    // bottom (the firmware list before its Upgrade button).
    QList<QWidget*> chain;
    for (QComboBox* c : combos_) chain << c;
    chain << btnUpdate_ << btnDefault_ << cbSoftware_ << btnUpdateFirmware_ << devListBox_;
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MainWindow::offerTopicHelp(QWidget* widget, int tag) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, tag](QPoint at) {
        if (!controller_) return;
        const QString page = TopicHelpPage(controller_->lang().langIndex(), controller_->exeDir());
        if (page.isEmpty() || !QFileInfo::exists(page)) return;  // nothing to offer
        QMenu menu(this);
        menu.addAction(help2_->text(), this, [this, tag] { ItemHelpClick(tag); });
        menu.exec(widget->mapToGlobal(at));
    });
}

void MainWindow::setController(MainController* controller) {
    controller_ = controller;
    if (controller_) run([this] { controller_->FormCreate(); });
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
    if (controller_) run([this] { controller_->FormActivate(); });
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

void MainWindow::Exit1Click() { close(); }

void MainWindow::Help2Click() {
    if (!controller_) return;
    if (velmora::Help2Click(controller_->exeDir()) == HelpOpened::NoViewer) {
        showMessageBox(controller_->lang()
                           .text(QStringLiteral("help_no_viewer"),
                                 QStringLiteral("No program for PDF documents was found. Install "
                                                "a PDF viewer to read the user guide:\n%1"))
                           .arg(controller_->exeDir() + QStringLiteral("help.pdf")),
                       caption());
    }
}

void MainWindow::LanguageClick(Language language) {
    if (!controller_) return;
    const QString error = controller_->ChooseLanguage(language);
    if (!error.isEmpty()) showMessageBox(error, caption());
}

void MainWindow::About1Click() {
    TfrmAbout about(this);
    about.exec();
}

void MainWindow::ItemHelpClick(int tag) {
    if (!controller_) return;
    velmora::ItemHelpClick(controller_->state(), controller_->lang().langIndex(),
                           controller_->exeDir(), tag);
}

// MainView

void MainWindow::applyCaptions(const WindowCaptions& c) {
    const QString guidanceName = langText("guidance_name", QStringLiteral("Guidance"));
    guidance_->setAccessibleName(guidanceName);
    statusBar()->setAccessibleName(guidanceName);
    setWindowTitle(c.title);
    file1_->setTitle(c.file);
    exit1_->setText(c.exit);
    device1_->setTitle(c.device);
    help1_->setTitle(c.help);
    help2_->setText(c.helpItem);
    about1_->setText(c.about);
    saveSupportReport_->setText(
        langText("help_menu_support_report", QStringLiteral("Save Support &Report...")));

    for (int i = 0; i < kSettingBoxCount; ++i) {
        SetCaption(settingLabels_[i], c.settingLabels[i]);
        settingLabels_[i]->adjustSize();
        combos_[i]->setAccessibleName(PlainCaption(settingLabels_[i]->text()));
    }
    SetCaption(groupBox1_, c.settingGroup);
    SetCaption(label3_, c.sendLabel);
    label3_->adjustSize();
    SetCaption(btnUpdate_, c.apply);
    SetCaption(label4_, c.restoreLabel);
    SetCaption(btnDefault_, c.defaults);
    SetCaption(groupBox2_, c.linkGroup);
    SetCaption(label6_, c.statusLabel);
    label6_->adjustSize();
    SetCaption(btnUpdateFirmware_, c.upgrade);
    if (!c.firmwareList.isEmpty()) cbSoftware_->setAccessibleName(c.firmwareList);
    if (!c.progress.isEmpty()) progressText_ = c.progress;
    eMessage_->setAccessibleName(PlainCaption(label6_->text()));
    progressBar1_->setAccessibleName(PlainCaption(label6_->text()));
    SetCaption(groupBox3_, c.connectionGroup);
    SetCaption(label1_, c.escLamp);
    label1_->adjustSize();
    shape1_->setAccessibleName(PlainCaption(label1_->text()));
    SetCaption(label2_, c.busyLamp);
    label2_->adjustSize();
    shape2_->setAccessibleName(PlainCaption(label2_->text()));
    image3_->setAccessibleName(c.title);
    if (!c.menuBar.isEmpty()) menuBar()->setAccessibleName(c.menuBar);
    SetCaption(device1_->actions().first(), c.adaptorItem);
    SetCaption(saveSettings1_, c.saveSettings);
    SetCaption(loadSettings1_, c.loadSettings);
    if (!c.language.isEmpty()) language1_->setTitle(c.language);
}

bool MainWindow::loadLogo(const QString& path) {
    const std::optional<QPixmap> picture = ReadLogoPicture(path);
    if (!picture) return false;
    image3_->setPixmap(*picture);
    return true;
}

Lamp MainWindow::busyLamp() const { return shape2_->lamp(); }

void MainWindow::setBusyLamp(Lamp lamp) {
    // Every pass resets the lamp; repainting an unchanged lamp would cost an idle window CPU.
    if (shape2_->lamp() == lamp) return;
    shape2_->setLamp(lamp);
    shape2_->repaint();
    describeLamps();
}

bool MainWindow::progressVisible() const { return progressBar1_->isVisibleTo(this); }

void MainWindow::advanceProgress(int step) { setProgressPosition(progressBar1_->value() + step); }

Lamp MainWindow::escLamp() const { return shape1_->lamp(); }

void MainWindow::setEscLamp(Lamp lamp) {
    if (shape1_->lamp() == lamp) return;
    shape1_->setLamp(lamp);
    shape1_->repaint();
    describeLamps();
    updateSettingsFileItems();
}

void MainWindow::updateSettingsFileItems() {
    const bool ready = shape1_->lamp() == Lamp::On;
    saveSettings1_->setEnabled(ready);
    loadSettings1_->setEnabled(ready);
}

QString MainWindow::langText(const char* key, const QString& fallback) const {
    return controller_ ? controller_->lang().text(QLatin1String(key), fallback) : fallback;
}

void MainWindow::describeLamps() {
    const QString esc =
        shape1_->lamp() == Lamp::On
            ? langText("lamp_esc_on", QStringLiteral("Speed Controller: ready"))
            : langText("lamp_esc_off", QStringLiteral("Speed Controller: not ready"));
    const QString busy = shape2_->lamp() == Lamp::On
                             ? langText("lamp_busy_on", QStringLiteral("Busy: data is moving"))
                             : langText("lamp_busy_off", QStringLiteral("Busy: idle"));
    shape1_->setToolTip(esc);
    shape1_->setAccessibleDescription(esc);
    shape2_->setToolTip(busy);
    shape2_->setAccessibleDescription(busy);
}

QString MainWindow::caption() const { return windowTitle(); }

QString MainWindow::statusLine() const { return eMessage_->text(); }

void MainWindow::setStatusLine(const QString& text) {
    recentMessages_.note(MessageKind::Status, text);
    eMessage_->setText(text);
    eMessage_->setCursorPosition(0);
}

void MainWindow::showInfoDialog(const QString& text) {
    recentMessages_.note(MessageKind::Dialog, text);
    if (hooks_.info) {
        hooks_.info(text, windowTitle());
        return;
    }
    // Owned by the window, centred on it; destroyed when it closes.
    TfrmInfo dialog(this);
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
        case Button::Update:
            return btnUpdate_;
        case Button::Default:
            return btnDefault_;
        case Button::UpdateFirmware:
            break;
    }
    return btnUpdateFirmware_;
}

bool MainWindow::buttonEnabled(Button which) const { return button(which)->isEnabledTo(this); }

void MainWindow::setButtonEnabled(Button which, bool enabled) {
    button(which)->setEnabled(enabled);
}

void MainWindow::clearSoftware() { cbSoftware_->clear(); }

void MainWindow::addSoftware(const QString& versionName) {
    // The item's text may be marked; the version name itself is kept as the item's data.
    cbSoftware_->addItem(versionName, versionName);
}

int MainWindow::softwareCount() const { return cbSoftware_->count(); }

void MainWindow::setSoftwareIndex(int index) {
    cbSoftware_->setCurrentIndex(index >= 0 && index < cbSoftware_->count() ? index : -1);
}

QString MainWindow::softwareText() const {
    return cbSoftware_->currentIndex() >= 0 ? cbSoftware_->currentData().toString() : QString();
}

void MainWindow::setInstalledSoftware(int index) {
    const QString mark = langText("software_on_esc", QStringLiteral("(on the ESC)"));
    for (int i = 0; i < cbSoftware_->count(); ++i) {
        const QString name = cbSoftware_->itemData(i).toString();
        cbSoftware_->setItemText(i, i == index ? name + QLatin1Char(' ') + mark : name);
    }
}

bool MainWindow::softwareEnabled() const { return cbSoftware_->isEnabledTo(this); }

void MainWindow::setSoftwareEnabled(bool enabled) { cbSoftware_->setEnabled(enabled); }

void MainWindow::removeDeviceItemsAfterFirst() {
    const QList<QAction*> items = device1_->actions();
    for (qsizetype i = 1; i < items.size(); ++i) {
        device1_->removeAction(items[i]);
        delete items[i];
    }
}

void MainWindow::addDeviceItem(const QString& caption) {
    QAction* item = device1_->addAction(caption);
    item->setCheckable(true);
    item->setChecked(true);
    // The check mark is a display only: choosing the item must not clear it.
    connect(item, &QAction::toggled, item, [item](bool on) {
        if (!on) item->setChecked(true);
    });
}

QString MainWindow::versionLabel() const { return lVersion_->text(); }

void MainWindow::setVersionLabel(const QString& text) {
    lVersion_->setText(text);
    lVersion_->adjustSize();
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

bool MainWindow::supervisorTimerEnabled() const { return timer1_->isActive(); }

void MainWindow::setSupervisorTimer(bool enabled) {
    if (enabled) {
        timer1_->start();
    } else {
        timer1_->stop();
    }
}

void MainWindow::setProgressMaximum(int maximum) { progressBar1_->setMaximum(maximum); }

void MainWindow::setProgressPosition(int position) {
    // The bar ignores values outside its range; a step past the end stops at the end instead.
    progressBar1_->setValue(
        std::clamp(position, progressBar1_->minimum(), progressBar1_->maximum()));
}

void MainWindow::setProgressVisible(bool visible) {
    progressBar1_->setVisible(visible);
    if (!visible) {
        progressBar1_->setTextVisible(false);
        progressBar1_->setAccessibleDescription(QString());
    }
}

void MainWindow::setProgressStage(int stage, int stages) {
    const QString text = QString(progressText_).arg(stage).arg(stages);
    // The bar reads "%" sequences in its format; the stage text is shown as it is.
    progressBar1_->setFormat(QString(text).replace(QLatin1Char('%'), QStringLiteral("%%")));
    progressBar1_->setTextVisible(true);
    progressBar1_->setAccessibleDescription(text);
}

int MainWindow::progressPosition() const { return progressBar1_->value(); }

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
        path = QFileDialog::getSaveFileName(this, dialogTitle(saveSettings1_), QString(),
                                            kSettingsFileFilter);
    } else {
        // Opens where the settings saved before an upgrade or a reset are.
        const QString saved = controller_->settingsBackupFolder();
        path = QFileDialog::getOpenFileName(this, dialogTitle(loadSettings1_),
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
