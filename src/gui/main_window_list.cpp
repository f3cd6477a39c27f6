#include "gui/main_window.h"

// The list of ESCs below the link's box and its menu, shown with two ESCs or more.

#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "gui/esc_list.h"

namespace velmora {

namespace {

// The client grows by this much with the list; the whole window still fits 640x450.
constexpr int kListExtraHeight = 32;
constexpr QRect kListPlace(295, 221, 258, 124);

}  // namespace

void MainWindow::buildEscList() {
    QWidget* client = centralWidget();
    escList_ = new EscListWidget(client);
    escList_->setGeometry(kListPlace);
    escList_->setIconSize(QSize(12, 10));
    escList_->setVisible(false);
    escList_->onRowCount = [this](int rows) { showEscList(rows >= 2); };
    connect(escList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && workshop_.select) workshop_.select(row);
    });

    escsMenu_ = new QMenu(QStringLiteral("&ESCs"), this);
    escsMenu_->setObjectName(QStringLiteral("EscsMenu"));
    applyOthersItem_ = escsMenu_->addAction(QStringLiteral("&Apply to the Others"), this, [this] {
        if (workshop_.applyToOthers) workshop_.applyToOthers();
    });
    applyOthersItem_->setObjectName(QStringLiteral("ApplyToOthersItem"));
    applyOthersItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    upgradeAllItem_ = escsMenu_->addAction(QStringLiteral("&Upgrade All"), this, [this] {
        if (workshop_.upgradeAll) workshop_.upgradeAll();
    });
    upgradeAllItem_->setObjectName(QStringLiteral("UpgradeAllItem"));
    upgradeAllItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    copyFromMenu_ = escsMenu_->addMenu(QStringLiteral("&Copy Settings From"));
    copyFromMenu_->setObjectName(QStringLiteral("CopySettingsFromMenu"));
    // The other ESCs, as the list has them when the menu opens.
    connect(copyFromMenu_, &QMenu::aboutToShow, this, [this] {
        copyFromMenu_->clear();
        for (int row = 0; row < escList_->count(); ++row) {
            if (row == escList_->currentRow()) continue;
            const QString name = escList_->item(row)->text().section(QLatin1Char('\n'), 0, 0);
            copyFromMenu_->addAction(name, this, [this, row] {
                if (workshop_.copySettingsFrom) workshop_.copySettingsFrom(row);
            });
        }
    });
    for (QAction* item : {applyOthersItem_, upgradeAllItem_}) {
        item->setShortcutContext(Qt::WindowShortcut);
        addAction(item);  // the shortcut works while the menu is hidden too
    }
    applyOthersItem_->setEnabled(false);
    upgradeAllItem_->setEnabled(false);
}

EscListView& MainWindow::escList() { return *escList_; }

void MainWindow::applyEscListCaptions(const WindowCaptions& c) {
    if (c.escsMenu.isEmpty()) return;  // captions from before the language table was read
    escsMenu_->setTitle(c.escsMenu);
    applyOthersItem_->setText(c.applyToOthers);
    upgradeAllItem_->setText(c.upgradeAll);
    copyFromMenu_->setTitle(c.copySettingsFrom);
    escList_->setAccessibleName(c.escList);
    escList_->setAccessibleDescription(c.escListDescription);
}

void MainWindow::showEscList(bool shown) {
    if (shown == escList_->isVisible()) return;
    // The list takes the logo's place and the room below the form; the database's version moves
    // under the lamps.
    centralWidget()->setFixedSize(568, 315 + (shown ? kListExtraHeight : 0));
    logoImage_->setVisible(!shown);
    versionLabel_->move(shown ? QPoint(16, 318) : QPoint(323, 288));
    escList_->setVisible(shown);
    // The menu bar is the designed one while there is one ESC.
    if (shown) {
        menuBar()->insertMenu(helpMenu_->menuAction(), escsMenu_);
    } else {
        menuBar()->removeAction(escsMenu_->menuAction());
    }
    applyOthersItem_->setEnabled(shown);
    upgradeAllItem_->setEnabled(shown);
    adjustSize();
    keepOnScreen();
}

}  // namespace velmora
