/*
 * Builds small dialogs from fixed pixel positions, without a layout, so setText() must move and
 * resize the parts itself. It starts from the designed sizes each time, so a short text after a
 * long one brings the small dialog back. OK and the timer's ticks both end in accept().
 */
#include "gui/info_dialog.h"

#include <QCoreApplication>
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

InfoDialog::InfoDialog(QWidget* parent) : QDialog(parent) {
    SetUpDialog(*this, "InfoDialog", QStringLiteral("Information"), QSize(215, 75));

    messageLabel_ = new QLabel(this);
    messageLabel_->setObjectName(QStringLiteral("MessageLabel"));
    messageLabel_->setGeometry(16, 8, 191, 25);
    messageLabel_->setWordWrap(true);
    // Markup in a message is shown as typed, not interpreted.
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Qt's own word for OK: translated like the buttons of its message boxes.
    okButton_ = new QPushButton(QCoreApplication::translate("QPlatformTheme", "OK"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    okButton_->setGeometry(70, 42, 75, 25);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    closeTimer_ = new QTimer(this);
    closeTimer_->setObjectName(QStringLiteral("CloseTimer"));
    closeTimer_->setInterval(1000);
    connect(closeTimer_, &QTimer::timeout, this, &InfoDialog::onCloseTick);
}

void InfoDialog::setText(const QString& text) {
    messageLabel_->setText(text);
    // A text longer than the designed label grows the dialog (wider first, then taller), so no
    // result is cut off; short texts keep the designed size.
    const QFontMetrics fm(messageLabel_->font());
    const QSize designed(215, 75);
    // The width has two steps only: up to 191 pixels the dialog stays 215 wide; from 192 it gets
    // 185 more, which makes it 400 and the label 376.
    const int extraWidth = fm.boundingRect(text).width() > 191 ? 400 - designed.width() : 0;
    const int labelWidth = 191 + extraWidth;
    // The height of 10000 is just room to wrap in; the result is what the text really takes.
    const int needed =
        fm.boundingRect(QRect(0, 0, labelWidth, 10000), Qt::TextWordWrap, text).height();
    // A wrapped text 40 pixels high adds 15: the button moves to y 57 and the dialog becomes 90
    // high.
    const int extraHeight = std::max(0, needed - 25);
    messageLabel_->setGeometry(16, 8, labelWidth, 25 + extraHeight);
    okButton_->move(70 + extraWidth / 2, 42 + extraHeight);
    setFixedSize(designed + QSize(extraWidth, extraHeight));
}

QString InfoDialog::text() const { return messageLabel_->text(); }

void InfoDialog::onCloseTick() {
    // Tested before counting up: with a limit of 10, the twelfth call is the first to see 11 and
    // press OK.
    if (tickCount_ > tickLimit_) {
        okButton_->click();
        closeTimer_->stop();
    }
    ++tickCount_;
}

}  // namespace velmora
