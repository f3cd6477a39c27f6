#pragma once
// The window's list of ESCs, one row per adaptor: the adaptor's port, the ESC's lamp, its name and
// version, and what it is doing. Drawn by the workshop; the arrow keys pick the ESC the form shows.

#include <QListWidget>
#include <functional>

#include "core/workshop.h"

namespace velmora {

class EscListWidget final : public QListWidget, public EscListView {
public:
    explicit EscListWidget(QWidget* parent);

    // EscListView
    void setEscRows(const std::vector<EscRow>& rows, int selected) override;
    void setEscRow(int index, const EscRow& row) override;

    // Told how many rows there are after every change of the rows.
    std::function<void(int rows)> onRowCount;
    // The lamp's words, as the window's lamps say them.
    void setLampWords(const QString& on, const QString& off);
    // A row's text as a screen reader reads it: everything the row shows, the lamp in words.
    QString spokenText(const EscRow& row) const;

private:
    void fill(QListWidgetItem& item, const EscRow& row) const;
    QString lampOn_ = QStringLiteral("Speed Controller: ready");
    QString lampOff_ = QStringLiteral("Speed Controller: not ready");
};

}  // namespace velmora
