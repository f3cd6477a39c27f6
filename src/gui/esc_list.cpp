#include "gui/esc_list.h"

#include <QPainter>
#include <QPixmap>

namespace velmora {

namespace {

QIcon LampIcon(Lamp lamp) {
    QPixmap pixmap(12, 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(QColor::fromRgb(static_cast<QRgb>(lamp)));
    painter.drawRect(0, 0, 11, 9);
    return QIcon(pixmap);
}

QString FirstLine(const EscRow& row) {
    return row.esc.isEmpty() ? row.adaptor
                             : QStringLiteral("%1 \u00B7 %2").arg(row.adaptor, row.esc);
}

}  // namespace

EscListWidget::EscListWidget(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("EscList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setUniformItemSizes(true);
    // A row too long is cut at the right; its tooltip and its spoken text hold it whole.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("ESCs"));
    setAccessibleDescription(
        QStringLiteral("One row per adaptor; the settings above are those of the selected ESC."));
}

void EscListWidget::setLampWords(const QString& on, const QString& off) {
    lampOn_ = on;
    lampOff_ = off;
}

QString EscListWidget::spokenText(const EscRow& row) const {
    QStringList parts{row.adaptor};
    if (!row.esc.isEmpty()) parts << row.esc;
    parts << (row.lamp == Lamp::On ? lampOn_ : lampOff_);
    if (!row.doing.isEmpty()) parts << row.doing;
    return parts.join(QStringLiteral(", "));
}

void EscListWidget::fill(QListWidgetItem& item, const EscRow& row) const {
    // The second line: what it does, or else what its lamp says.
    const QString lamp = row.lamp == Lamp::On ? lampOn_ : lampOff_;
    item.setText(FirstLine(row) + QLatin1Char('\n') + (row.doing.isEmpty() ? lamp : row.doing));
    item.setIcon(LampIcon(row.lamp));
    // The whole row, also where the list cuts it.
    const QString spoken = spokenText(row);
    item.setToolTip(spoken);
    item.setData(Qt::AccessibleTextRole, spoken);
}

void EscListWidget::setEscRows(const std::vector<EscRow>& rows, int selected) {
    {
        const QSignalBlocker quiet(this);  // the workshop chose the row: nothing to tell it
        clear();
        for (const EscRow& row : rows) {
            auto* item = new QListWidgetItem(this);
            fill(*item, row);
        }
        setCurrentRow(selected);
    }
    if (onRowCount) onRowCount(count());
}

void EscListWidget::setEscRow(int index, const EscRow& row) {
    if (QListWidgetItem* it = item(index)) fill(*it, row);
}

}  // namespace velmora
