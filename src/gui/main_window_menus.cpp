#include "gui/main_window.h"

// The menus and what their items do.

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "core/main_controller.h"
#include "gui/about_dialog.h"
#include "gui/help.h"

namespace velmora {

namespace {

// A file dialog is titled like the menu item that opened it, without its "...".
QString dialogTitle(const QAction* item) {
    QString title = PlainCaption(item->text());
    if (title.endsWith(QLatin1String("..."))) title.chop(3);
    return title;
}

}  // namespace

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
    openDatabaseItem_ = fileMenu_->addAction(QStringLiteral("&Open Firmware Database..."), this,
                                             [this] { run([this] { openFirmwareDatabase(); }); });
    openDatabaseItem_->setObjectName(QStringLiteral("OpenDatabaseItem"));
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
    if (!error.isEmpty()) return showMessageBox(error, caption());
    useQtTranslations();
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

void MainWindow::openFirmwareDatabase() {
    if (!controller_ || !isEnabled()) return;
    const AppState& state = controller_->state();
    if (state.linkSession || state.pollBusy) {
        // Clicked inside a pass's wait: a dialog here would run its own event loop in the middle
        // of the exchange. The supervisor's timer opens it when the pass is over.
        databaseDialogPending_ = true;
        return;
    }
    databaseDialogPending_ = false;
    QString path;
    if (hooks_.databaseFile) {
        path = hooks_.databaseFile();
    } else {
        path = QFileDialog::getOpenFileName(
            this, dialogTitle(openDatabaseItem_), QString(),
            controller_->lang().text(QStringLiteral("db_file_filter"),
                                     QStringLiteral("Firmware databases (*.db3);;All files (*)")));
    }
    if (path.isEmpty()) return;
    const QString error = controller_->OpenFirmwareDatabase(path);
    if (!error.isEmpty()) showMessageBox(error, caption());
}

void MainWindow::openPendingDatabaseDialog() {
    if (!databaseDialogPending_ || !controller_) return;
    const AppState& state = controller_->state();
    if (state.linkSession || state.pollBusy) return;  // a tick inside a wait: not yet
    run([this] { openFirmwareDatabase(); });
}

void MainWindow::updateSettingsFileItems() {
    const bool ready = escLamp_->lamp() == Lamp::On;
    saveSettingsItem_->setEnabled(ready);
    loadSettingsItem_->setEnabled(ready);
}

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

QString SuggestedSettingsFileName(const AppState& state) {
    QString name = state.productTitle + QLatin1Char('-') + state.controllerName;
    // The names come from the ESC: only plain characters make it into a file name.
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return name + QStringLiteral(".json");
}

void MainWindow::settingsFile(FileAction action) {
    const bool save = action == FileAction::Save;
    QString path;
    if (hooks_.fileName) {
        path = hooks_.fileName(save);
    } else {
        // The logic knows the folder last used and the backup the guidance line names.
        const QString start = controller_->settingsFileStart(save ? SettingsFileAction::Save
                                                                  : SettingsFileAction::Load);
        path = save ? QFileDialog::getSaveFileName(
                          this, dialogTitle(saveSettingsItem_),
                          QDir(start).filePath(SuggestedSettingsFileName(controller_->state())),
                          kSettingsFileFilter)
                    : QFileDialog::getOpenFileName(this, dialogTitle(loadSettingsItem_), start,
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
