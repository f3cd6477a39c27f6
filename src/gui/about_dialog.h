#pragma once
// The About box: the maker's name and contact addresses; the addresses are clickable.

#include <QDialog>
#include <QStringList>
#include <QUrl>

class QPushButton;
class QTextBrowser;

namespace velmora {

// The five lines: maker, two web addresses, two mail addresses.
const QStringList& AboutLines();

// The address a line stands for: http and https addresses as written, a "www." name as http, a
// mail address as mailto. Empty for plain text.
QUrl AddressForText(const QString& text);

// "Version" and the program's version, shown below the text.
QString AboutVersion();

// Only web and mail addresses are ever handed to the desktop, never any other kind of link.
bool IsOpenableAddress(const QUrl& url);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // A click on an address in the text.
    void linkClicked(const QUrl& url);

private:
    QTextBrowser* aboutText_;
    QPushButton* okButton_;
};

}  // namespace velmora
