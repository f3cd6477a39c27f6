/*
 * Builds the menu bar and carries out what its items start. A chosen item's handler may first
 * check that the window can act, then gets a path, where one is needed, from a hook if one is set
 * or else from a file dialog, and hands the request to the controller through tell(). buildMenus()
 * has to run before the handlers and the device item methods, because they use the menu and item
 * pointers it stores. The language check mark and the suggested settings paths come from facts_.
 */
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
    // "Save Settings..." becomes "Save Settings"; a caption without the dots passes unchanged.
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
        // attached() is asked when the item is chosen, not when the menu is built, so the answer
        // fits the window's state at that moment.
        if (attached()) run([this] { settingsFile(FileAction::Save); });
    });
    saveSettingsItem_->setObjectName(QStringLiteral("SaveSettingsItem"));
    loadSettingsItem_ = fileMenu_->addAction(QStringLiteral("&Load Settings..."), this, [this] {
        if (attached()) run([this] { settingsFile(FileAction::Load); });
    });
    loadSettingsItem_->setObjectName(QStringLiteral("LoadSettingsItem"));
    // They act on the ESC that is ready; greyed otherwise (the logic says when in its facts).
    saveSettingsItem_->setEnabled(facts_.settingsFiles);
    loadSettingsItem_->setEnabled(facts_.settingsFiles);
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
    // The menu is new, so its first action is the item just added. removeDeviceItemsAfterFirst()
    // spares this same one, so its object name stays valid.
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
    // An action group is exclusive by default, so checking one language clears the other. The menu
    // owns the group.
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
        // Choosing an item checks it at once, whatever the controller then does with the request,
        // so the mark is set again from langIndex each time the menu opens. While the window is
        // not attached, English is marked.
        const bool chinese = attached() && facts_.langIndex == 1;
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
    if (!attached()) return;
    if (velmora::OpenUserGuide(facts_.exeDir) == HelpOpened::NoViewer) {
        // exeDir and the file name are joined with nothing between them, so exeDir must end in a
        // separator for the message to name the right path.
        showMessageBox(
            QString(facts_.texts.helpNoViewer).arg(facts_.exeDir + QStringLiteral("help.pdf")),
            windowTitle());
    }
}

void MainWindow::chooseLanguage(Language language) {
    tell([language](MainController& c) { c.chooseLanguage(language); });
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::openTopicHelp(int tag) {
    if (!attached()) return;
    velmora::OpenTopicHelp(facts_.langIndex, facts_.exeDir, tag);
}

void MainWindow::openFirmwareDatabase() {
    // The window can be disabled through setWindowEnabled(false); a request that arrives in that
    // state is dropped before a dialog opens.
    if (!controller_ || !isEnabled()) return;
    const QString path = hooks_.databaseFile
                             ? hooks_.databaseFile()
                             : QFileDialog::getOpenFileName(this, dialogTitle(openDatabaseItem_),
                                                            QString(), facts_.texts.databaseFilter);
    // An empty path means the dialog was cancelled, and the controller hears nothing.
    if (!path.isEmpty()) tell([path](MainController& c) { c.openFirmwareDatabase(path); });
}

void MainWindow::removeDeviceItemsAfterFirst() {
    // actions() returns a list of its own, so removing items from the menu does not shift the
    // indexes of the loop. With three items, 1 and 2 go and 0 stays; with one or none, nothing
    // happens.
    const QList<QAction*> items = deviceMenu_->actions();
    for (qsizetype i = 1; i < items.size(); ++i) {
        deviceMenu_->removeAction(items[i]);
        // removeAction() only takes the item off the menu; it must be deleted as well or it would
        // live on as long as its parent.
        delete items[i];
    }
}

void MainWindow::addDeviceItem(const QString& caption) {
    QAction* item = deviceMenu_->addAction(caption);
    item->setCheckable(true);
    item->setChecked(true);
    // The check mark is a display only: choosing the item must not clear it.
    connect(item, &QAction::toggled, item, [item](bool on) {
        // Setting the mark again emits toggled(true), which this test ignores, so the handler runs
        // once more and stops.
        if (!on) item->setChecked(true);
    });
}

// Both directions share the path step and the cancel check; only saving may change the path or ask
// a question before the controller is told.
void MainWindow::settingsFile(FileAction action) {
    const bool save = action == FileAction::Save;
    QString path;
    if (hooks_.fileName) {
        path = hooks_.fileName(save);
    } else {
        // The logic knows the folder last used and the backup the guidance line names.
        path = save ? QFileDialog::getSaveFileName(
                          this, dialogTitle(saveSettingsItem_),
                          QDir(facts_.saveSettingsStart).filePath(facts_.suggestedSettingsName),
                          kSettingsFileFilter)
                    : QFileDialog::getOpenFileName(this, dialogTitle(loadSettingsItem_),
                                                   facts_.loadSettingsStart, kSettingsFileFilter);
    }
    if (path.isEmpty()) return;
    // Only a name without a suffix is completed: "setup" becomes "setup.json", while "setup.txt"
    // and "setup.v2" stay as typed.
    if (save && QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".json");
        // The dialog asked about the name as typed; the name with the suffix may be another file.
        if (QFileInfo::exists(path) &&
            !askQuestion(QString(facts_.texts.fileReplace).arg(QFileInfo(path).fileName()),
                         windowTitle())) {
            // Answering No gives up the whole save; the dialog is not shown again.
            return;
        }
    }
    if (save) {
        tell([path](MainController& c) { c.saveSettingsTo(path); });
    } else {
        tell([path](MainController& c) { c.loadSettingsFrom(path); });
    }
}

}  // namespace velmora
