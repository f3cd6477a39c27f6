/*
 * Reads go straight to the live widgets, so they return what the view methods last set and not a
 * separate copy. The two choose methods instead act like a user picking an entry, signal included.
 */
#include "gui/main_window.h"

// What the window shows, read from its widgets: for the tests, the demo and the benchmarks only.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace velmora {

Lamp MainWindow::busyLamp() const { return busyLamp_->lamp(); }
Lamp MainWindow::escLamp() const { return escLamp_->lamp(); }
bool MainWindow::progressVisible() const { return progressBar_->isVisibleTo(this); }
int MainWindow::progressPosition() const { return progressBar_->value(); }
QString MainWindow::statusLine() const { return statusLine_->text(); }
int MainWindow::itemCount(SettingBox box) const { return combo(box)->count(); }
QString MainWindow::itemText(SettingBox box, int index) const {
    return combo(box)->itemText(index);
}
int MainWindow::selectedIndex(SettingBox box) const { return combo(box)->currentIndex(); }
// isEnabledTo(this) leaves the window's own state out, so a box still counts as enabled while
// setWindowEnabled(false) has disabled the whole window.
bool MainWindow::settingEnabled(SettingBox box) const { return combo(box)->isEnabledTo(this); }
bool MainWindow::buttonEnabled(Button which) const { return button(which)->isEnabledTo(this); }
int MainWindow::softwareCount() const { return firmwareList_->count(); }
QString MainWindow::softwareText() const {
    // The item's data is the bare version name; its text may carry the marks added by
    // showSoftwareMarks(). No selection gives an empty string.
    return firmwareList_->currentIndex() >= 0 ? firmwareList_->currentData().toString() : QString();
}
bool MainWindow::softwareEnabled() const { return firmwareList_->isEnabledTo(this); }
QString MainWindow::versionLabel() const { return versionLabel_->text(); }
bool MainWindow::supervisorTimerEnabled() const { return supervisorTimer_->isActive(); }

void MainWindow::chooseSetting(SettingBox box, int index) {
    combo(box)->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, which Qt keeps for user choices, so it is emitted
    // here with the index the box really took.
    emit combo(box)->activated(combo(box)->currentIndex());
}

void MainWindow::chooseSoftware(int index) {
    firmwareList_->setCurrentIndex(index);
    emit firmwareList_->activated(firmwareList_->currentIndex());
}

}  // namespace velmora
