#include "gui/info_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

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

void TfrmInfo::setText(const QString& text) { label1_->setText(text); }

QString TfrmInfo::text() const { return label1_->text(); }

void TfrmInfo::Timer1Timer() {
    if (tickCount_ > tickLimit_) {
        button1_->click();
        timer1_->stop();
    }
    ++tickCount_;
}

}  // namespace velmora
