#include "gui/main_window.h"

// MainView: what the logic shows on the window.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "gui/info_dialog.h"
#include "gui/logo_picture.h"
#include "gui/two_line_label.h"

namespace velmora {

void MainWindow::loadLogo(const QString& path) {
    // A file that is no picture keeps the built-in logo.
    if (const std::optional<QPixmap> picture = ReadLogoPicture(path))
        logoImage_->setPixmap(*picture);
}

void MainWindow::setBusyLamp(Lamp lamp) {
    // Every pass resets the lamp; repainting an unchanged lamp would cost an idle window CPU.
    if (busyLamp_->lamp() == lamp) return;
    busyLamp_->setLamp(lamp);
    busyLamp_->repaint();
    describeLamps();
}

void MainWindow::setEscLamp(Lamp lamp) {
    if (escLamp_->lamp() == lamp) return;
    escLamp_->setLamp(lamp);
    escLamp_->repaint();
    describeLamps();
}

void MainWindow::setStatusLine(const QString& text) {
    recentMessages_.note(MessageKind::Status, text);
    statusLine_->setText(text);
    statusLine_->setCursorPosition(0);
    statusLine_->setToolTip(text);  // the box shows the start of a long text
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

void MainWindow::setItemText(SettingBox box, int index, const QString& text) {
    if (index >= 0 && index < combo(box)->count()) combo(box)->setItemText(index, text);
}

void MainWindow::setSelectedIndex(SettingBox box, int index) {
    combo(box)->setCurrentIndex(index >= 0 && index < combo(box)->count() ? index : -1);
}

void MainWindow::setSettingUnapplied(SettingBox box, const QString& held) {
    // The label, bold as it always is, turns italic; the box says what the ESC holds until Apply
    // writes the choice.
    QLabel* label = settingLabels_[static_cast<int>(box)];
    QFont font = label->font();
    if (font.italic() != !held.isEmpty()) {
        font.setItalic(!held.isEmpty());
        label->setFont(font);
        label->adjustSize();
    }
    const QString note =
        held.isEmpty() ? QString() : QString(facts_.texts.settingUnapplied).arg(held);
    combo(box)->setToolTip(note);
    combo(box)->setAccessibleDescription(note);
}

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

void MainWindow::setButtonEnabled(Button which, bool enabled) {
    button(which)->setEnabled(enabled);
}

void MainWindow::clearSoftware() {
    firmwareList_->clear();
    installedSoftware_ = -1;
    softwareWays_.clear();
}

void MainWindow::addSoftware(const QString& versionName) {
    // The item's text may be marked; the version name itself is kept as the item's data.
    firmwareList_->addItem(versionName, versionName);
}

void MainWindow::setSoftwareIndex(int index) {
    firmwareList_->setCurrentIndex(index >= 0 && index < firmwareList_->count() ? index : -1);
}

void MainWindow::setInstalledSoftware(int index) {
    installedSoftware_ = index;
    showSoftwareMarks();
}

void MainWindow::setSoftwareWays(const QStringList& interims) {
    softwareWays_ = interims;
    showSoftwareMarks();
}

void MainWindow::showSoftwareMarks() {
    const QString& mark = facts_.texts.softwareOnEsc;
    const QString& via = facts_.texts.softwareVia;
    for (int i = 0; i < firmwareList_->count(); ++i) {
        QString text = firmwareList_->itemData(i).toString();
        if (i == installedSoftware_) text += QLatin1Char(' ') + mark;
        if (const QString interims = softwareWays_.value(i); !interims.isEmpty())
            text += QLatin1Char(' ') + QString(via).arg(interims);
        firmwareList_->setItemText(i, text);
    }
}

void MainWindow::setSoftwareEnabled(bool enabled) { firmwareList_->setEnabled(enabled); }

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

void MainWindow::setProgressStage(int stage, int stages, int step, int steps) {
    const QString text = QString(progressText_).arg(stage).arg(stages);
    // The designed bar is narrow: it keeps the image; the step of a longer way is in its tooltip,
    // its description and the guidance line.
    const QString whole =
        steps > 1 ? QString(facts_.texts.progressWay).arg(step).arg(steps).arg(stage).arg(stages)
                  : text;
    // The bar reads "%" sequences in its format; the stage text is shown as it is.
    progressBar_->setFormat(QString(text).replace(QLatin1Char('%'), QStringLiteral("%%")));
    progressBar_->setTextVisible(true);
    progressBar_->setAccessibleDescription(whole);
    progressBar_->setToolTip(steps > 1 ? whole : QString());
}

void MainWindow::setGuidance(Guidance, const QString& text) {
    if (guidance_->fullText() == text) return;  // every tick sets it; most change nothing
    guidance_->setFullText(text);
}

}  // namespace velmora
