/*
 * Creates the main window's widgets at fixed pixel places with English captions, and later swaps
 * those captions for the chosen language's. What the user does in a box or on a button goes
 * through tell() as a small call to the presenter; nothing is read back. The widgets are held in
 * the window's member pointers, so building has to come before the tab order, the captions and the
 * lamp texts, which dereference them. The captions also need the menus to exist and draw on
 * facts_, which must already hold the texts of the same language.
 */
#include "gui/main_window.h"

// The window's controls: where they sit, their names, their captions.

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "base/setting_boxes.h"
#include "core/main_controller.h"
#include "gui/embedded_pictures.h"
#include "gui/esc_list.h"
#include "gui/help.h"
#include "gui/two_line_label.h"

namespace velmora {

namespace {

// x and y are relative to the parent, so a label inside a group box is placed from that box's
// corner. The name becomes the object name, by which the widget can be looked up; it is not shown.
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                 bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    // Sized after the font is set: bold text is wider, and measuring it earlier would cut the end
    // off.
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The button starts disabled, so no click reaches the logic until the button is enabled.
QPushButton* addButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setEnabled(false);
    return button;
}

// Starts disabled like the buttons, and not editable: the user can only pick one of the listed
// items, so an index is all the logic needs to be told.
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
    // Copies the active colour of every role over the disabled one. The widget still counts as
    // disabled when its window is; only its look stays the same. The colours are those the palette
    // has at this moment.
    QPalette palette = widget->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
    }
    widget->setPalette(palette);
}

// Sets a caption from the language table; an empty one keeps what the control shows.
void SetCaption(QAbstractButton* button, const QString& text) {
    // The overloads exist because these classes share no base with a common caption setter; a
    // group box, for one, has a title instead of a text.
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

// Runs on an existing central widget, which becomes the parent of the form's controls and deletes
// them with itself. The texts set here are what shows until applyCaptions() runs, and what remains
// wherever it is given an empty caption.
void MainWindow::buildControls() {
    QWidget* client = centralWidget();
    // These three arrays and the boxes below share one index, the number of the SettingBox, and
    // have to be reordered together. Index 2, for example, is TimingLabel beside TimingBox at
    // height 80.
    static constexpr std::array<const char*, kSettingBoxCount> labelNames{
        "BatteryLabel",       "BrakeLabel", "TimingLabel",  "CutOffTypeLabel",
        "CutOffVoltageLabel", "StartLabel", "GovernorLabel"};
    static constexpr std::array<const char*, kSettingBoxCount> comboNames{
        "BatteryBox",       "BrakeBox", "TimingBox",  "CutOffTypeBox",
        "CutOffVoltageBox", "StartBox", "GovernorBox"};
    // Rows are 32 pixels apart, except the last, which is 33 below its neighbour (176 to 209).
    // Each label sits 4 pixels lower than its box to line up with the text in it: the first box is
    // at 16, its label at 20.
    static constexpr std::array<int, kSettingBoxCount> comboTops{16, 48, 80, 112, 144, 176, 209};
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        QLabel* label =
            addLabel(client, labelNames[i], SettingLabels()[i], 16, comboTops[i] + 4, true);
        // Help tags start at 1, so the seven settings take 1 to 7 and the group boxes below
        // continue with 8, 9 and 10. Another setting would need those three moved up.
        offerTopicHelp(label, i + 1);
        QComboBox* c = addCombo(client, comboNames[i], QRect(160, comboTops[i], 122, 22));
        // Items go in before the selection, since an index into an empty box would not be taken.
        c->addItems(boxes[i].items);
        c->setCurrentIndex(boxes[i].selected);
        // The label names the box for screen readers, and its mnemonic moves the focus there.
        label->setBuddy(c);
        c->setAccessibleName(SettingLabels()[i]);
        settingLabels_[i] = label;
        combos_[i] = c;
        // Only the user's own choices go to the logic, not what it drew into the box.
        const auto box = static_cast<SettingBox>(i);
        // The signal also comes when the user picks the item already shown, so the logic can be
        // told an unchanged index. Box and index are captured by value because a dispatched call
        // may run after this handler has returned.
        connect(c, &QComboBox::activated, this, [this, box](int index) {
            tell([box, index](MainController& c) { c.settingChosen(box, index); });
        });
    }

    settingsGroup_ = new QGroupBox(QStringLiteral("Setting Control"), client);
    settingsGroup_->setObjectName(QStringLiteral("SettingsGroup"));
    settingsGroup_->setGeometry(295, 8, 258, 99);
    offerTopicHelp(settingsGroup_, 8);
    sendLabel_ =
        addLabel(settingsGroup_, "SendLabel", QStringLiteral("Send Settings to ESC"), 16, 25);
    // addLabel() measured the text as one line. With wrapping on and the width fixed at 121, the
    // second adjustSize() lets the height grow instead; the label then ends at 16 + 121 = 137,
    // clear of the button at 144.
    sendLabel_->setWordWrap(true);
    sendLabel_->setFixedWidth(121);
    sendLabel_->adjustSize();
    applyButton_ =
        addButton(settingsGroup_, "ApplyButton", QStringLiteral("&Apply"), {144, 24, 99, 25});
    restoreLabel_ = addLabel(settingsGroup_, "RestoreLabel",
                             QStringLiteral("Restore to Factory Settings"), 16, 59);
    restoreLabel_->setWordWrap(true);
    restoreLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Fixed in height too: 59 + 37 = 96 stays inside the group's 99. That is why applyCaptions()
    // does not resize this label after changing its text.
    restoreLabel_->setFixedSize(121, 37);
    defaultsButton_ =
        addButton(settingsGroup_, "DefaultsButton", QStringLiteral("&Defaults"), {144, 56, 99, 25});

    linkGroup_ = new QGroupBox(QStringLiteral("USB LINK"), client);
    linkGroup_->setObjectName(QStringLiteral("LinkGroup"));
    linkGroup_->setGeometry(295, 121, 258, 96);
    offerTopicHelp(linkGroup_, 9);
    firmwareList_ = addCombo(linkGroup_, "FirmwareList", {16, 18, 226, 22});
    firmwareList_->setAccessibleName(QStringLiteral("Firmware versions"));
    connect(firmwareList_, &QComboBox::activated, this,
            [this](int index) { tell([index](MainController& c) { c.versionChosen(index); }); });
    statusLabel_ = addLabel(linkGroup_, "StatusLabel", QStringLiteral("Status"), 16, 47);
    progressBar_ = new QProgressBar(linkGroup_);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    // Fits between the Status label and the Upgrade button: 57 + 81 = 138, and the button starts
    // at 144.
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
    // A read-only line edit would still take the focus, and Tab would stop at it.
    statusLine_->setFocusPolicy(Qt::NoFocus);
    statusLine_->setAccessibleName(QStringLiteral("Status"));
    // The element type is spelled out because the three pointers have different types and none
    // could be deduced from them.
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
    // Reads both lamps, so it has to come after the second one is created.
    describeLamps();

    logoImage_ = new QLabel(client);
    logoImage_->setObjectName(QStringLiteral("Logo"));
    logoImage_->setGeometry(312, 223, 225, 60);
    logoImage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // shown at its size, cut at the frame
    logoImage_->setPixmap(QPixmap::fromImage(EmbeddedLogo().image()));
    logoImage_->setAccessibleName(QStringLiteral("Velmora USB LINK"));

    versionLabel_ =
        addLabel(client, "VersionLabel", QStringLiteral("Velmora USB LINK "), 323, 288, true);
    // Without this the label would guess the format, and a version text that looks like markup
    // would be rendered as such.
    versionLabel_->setTextFormat(Qt::PlainText);  // the version comes from the database file

    adaptorList_ = new QListWidget(client);
    adaptorList_->setObjectName(QStringLiteral("AdaptorList"));
    adaptorList_->setGeometry(394, 104, 159, 36);
    adaptorList_->setVisible(false);

    // The guidance line sits below the designed client area, apart from the status line: what
    // the tool sees and the next step. Two lines' room, so a long folder name is not cut.
    guidance_ = new TwoLineLabel(this);  // plain text: it quotes the ESC's identity texts
    guidance_->setObjectName(QStringLiteral("GuidanceLine"));
    guidance_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Room for two lines plus 4 pixels: with a line spacing of 15 that is 34.
    guidance_->setMinimumHeight(2 * guidance_->fontMetrics().lineSpacing() + 4);
    guidance_->setContentsMargins(10, 0, 10, 0);
    guidance_->setAccessibleName(QStringLiteral("Guidance"));
    statusBar()->setAccessibleName(QStringLiteral("Guidance"));
    statusBar()->setSizeGripEnabled(false);
    // The stretch of 1 gives the line the spare width of the status bar.
    statusBar()->addWidget(guidance_, 1);

    supervisorTimer_ = new QTimer(this);
    supervisorTimer_->setObjectName(QStringLiteral("SupervisorTimer"));
    // In milliseconds, so ten ticks a second while it runs. The timer is only set up here; no tick
    // comes until it is started.
    supervisorTimer_->setInterval(100);
    connect(supervisorTimer_, &QTimer::timeout, this,
            [this] { tell([](MainController& c) { c.onTick(); }); });

    connect(applyButton_, &QPushButton::clicked, this,
            [this] { tell([](MainController& c) { c.applySettings(); }); });
    connect(defaultsButton_, &QPushButton::clicked, this,
            [this] { tell([](MainController& c) { c.restoreDefaults(); }); });
    connect(upgradeButton_, &QPushButton::clicked, this,
            [this] { tell([](MainController& c) { c.upgradeFirmware(); }); });
}

// Needs the controls built. The list of ESCs joins the chain only if it exists by then, so it has
// to be built before this call as well.
void MainWindow::chainTabOrder() {
    // As the window reads: the settings top to bottom, then the boxes on the right, each top to
    // bottom (the firmware list before its Upgrade button).
    QList<QWidget*> chain;
    for (QComboBox* c : combos_) chain << c;
    chain << applyButton_ << defaultsButton_ << firmwareList_ << upgradeButton_;
    if (escList_) chain << escList_;  // shown with two ESCs or more
    chain << adaptorList_;
    // Links each widget to the one before it, from front to back: a, b, c gives (a, b) and then
    // (b, c). Qt builds the order from such pairs, so they must be set in this sequence.
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MainWindow::offerTopicHelp(QWidget* widget, int tag) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, tag](QPoint at) {
        // Checked at each right click, not when the controls are built, as the language and the
        // program's folder may be set or changed in between.
        if (!attached()) return;
        const QString page = TopicHelpPage(facts_.langIndex, facts_.exeDir);
        if (page.isEmpty() || !QFileInfo::exists(page)) return;  // nothing to offer
        QMenu menu(this);
        // The item borrows the user guide's caption, which applyCaptions() has already put into
        // the current language. The menu can live on the stack because exec() returns only once it
        // is closed.
        menu.addAction(userGuideItem_->text(), this, [this, tag] { openTopicHelp(tag); });
        menu.exec(widget->mapToGlobal(at));
    });
}

// Can run again for each change of language. Captions set directly are taken as they come, even
// when empty; those passed to SetCaption() or tested first keep their old text when the new one is
// empty.
void MainWindow::applyCaptions(const WindowCaptions& c) {
    const QString& guidanceName = facts_.texts.guidanceName;
    guidance_->setAccessibleName(guidanceName);
    statusBar()->setAccessibleName(guidanceName);
    setWindowTitle(c.title);
    fileMenu_->setTitle(c.file);
    exitItem_->setText(c.exit);
    deviceMenu_->setTitle(c.device);
    helpMenu_->setTitle(c.help);
    userGuideItem_->setText(c.helpItem);
    aboutItem_->setText(c.about);
    saveSupportReportItem_->setText(facts_.texts.supportReportItem);

    for (int i = 0; i < kSettingBoxCount; ++i) {
        SetCaption(settingLabels_[i], c.settingLabels[i]);
        settingLabels_[i]->adjustSize();
        // Taken from the label and not from the new captions, so the name matches what is shown
        // even when an empty caption left the old text in place.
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
    // A pattern with two places to fill, kept for later progress texts; nothing on screen changes
    // here.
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
    // The Device menu must have at least one item, as first() has no answer for an empty list. The
    // device items that come and go are those after it.
    SetCaption(deviceMenu_->actions().first(), c.adaptorItem);
    SetCaption(saveSettingsItem_, c.saveSettings);
    SetCaption(loadSettingsItem_, c.loadSettings);
    SetCaption(openDatabaseItem_, c.openDatabase);
    if (!c.language.isEmpty()) languageMenu_->setTitle(c.language);
    applyEscListCaptions(c);
}

// Has to run again after a lamp or the language changes, since the texts are set here and not
// looked up when needed. Only Lamp::On counts as lit; other states, such as the initial
// Lamp::Design, get the "off" text.
void MainWindow::describeLamps() {
    const WindowTexts& t = facts_.texts;
    const QString& esc = escLamp_->lamp() == Lamp::On ? t.escLampOn : t.escLampOff;
    const QString& busy = busyLamp_->lamp() == Lamp::On ? t.busyLampOn : t.busyLampOff;
    escLamp_->setToolTip(esc);
    escLamp_->setAccessibleDescription(esc);
    busyLamp_->setToolTip(busy);
    busyLamp_->setAccessibleDescription(busy);
}

}  // namespace velmora
