#pragma once
// The small modal information dialog that status reports open.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace velmora {

// The common frame of the small dialogs: name, caption, dialog border, Tahoma 11 px, fixed size.
void SetUpDialog(QDialog& dialog, const char* objectName, const QString& title, QSize size);

class InfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit InfoDialog(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

    // Presses OK once tickCount has passed tickLimit. The close timer calls it each second when
    // armed; it is left disarmed so that a result stays until the user has read it.
    void onCloseTick();
    QTimer* closeTimer() const { return closeTimer_; }
    int tickCount() const { return tickCount_; }

private:
    QLabel* messageLabel_;
    QPushButton* okButton_;
    QTimer* closeTimer_;
    int tickCount_ = 0;
    int tickLimit_ = 10;
};

}  // namespace velmora
