#include "gui/info_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace velmora {

void SetUpDialog(QDialog& dialog, const char* objectName, const QString& title, QSize size) {
    dialog.setObjectName(QLatin1String(objectName));
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    dialog.setFont(font);
    dialog.setFixedSize(size);
}

TfrmInfo::TfrmInfo(QWidget* parent) : QDialog(parent) {
    SetUpDialog(*this, "frmInfo", QStringLiteral("Information"), QSize(215, 75));

    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(16, 8, 191, 25);
    label1_->setWordWrap(true);
    label1_->setTextFormat(Qt::PlainText);
    label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    button1_ = new QPushButton(QStringLiteral("OK"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    button1_->setGeometry(70, 42, 75, 25);
    button1_->setDefault(true);
    connect(button1_, &QPushButton::clicked, this, &QDialog::accept);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, &TfrmInfo::Timer1Timer);
}

void TfrmInfo::setText(const QString& text) {
    label1_->setText(text);
    // A text longer than the designed label grows the dialog (wider first, then taller), so no
    // result is cut off; short texts keep the designed size.
    const QFontMetrics fm(label1_->font());
    const QSize designed(215, 75);
    const int extraWidth = fm.boundingRect(text).width() > 191 ? 400 - designed.width() : 0;
    const int labelWidth = 191 + extraWidth;
    const int needed =
        fm.boundingRect(QRect(0, 0, labelWidth, 10000), Qt::TextWordWrap, text).height();
    const int extraHeight = std::max(0, needed - 25);
    label1_->setGeometry(16, 8, labelWidth, 25 + extraHeight);
    button1_->move(70 + extraWidth / 2, 42 + extraHeight);
    setFixedSize(designed + QSize(extraWidth, extraHeight));
}

QString TfrmInfo::text() const { return label1_->text(); }

void TfrmInfo::Timer1Timer() {
    if (tickCount_ > tickLimit_) {
        button1_->click();
        timer1_->stop();
    }
    ++tickCount_;
}

}  // namespace velmora
