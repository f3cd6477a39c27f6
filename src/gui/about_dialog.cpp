/*
 * Shows a fixed list of lines as rich text, turning those that are web or mail addresses into
 * links, beside an icon, the version and an OK button. The same address check runs twice: when a
 * line is made a link, and again when a link is clicked, before the URL goes to the desktop
 * opener.
 */
#include "gui/about_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>

#include "gui/app_icon.h"
#include "gui/help.h"
#include "gui/info_dialog.h"

namespace velmora {

const QStringList& AboutLines() {
    static const QStringList lines{
        QStringLiteral("Velmora Gearloft"),
        QStringLiteral("https://www.example.com"),
        QStringLiteral("https://support.example.org"),
        QStringLiteral("sales@example.com"),
        QStringLiteral("service@example.net"),
    };
    return lines;
}

// Gives an empty URL for text that is no address. The patterns span the whole trimmed text, so an
// address among other words makes no link.
QUrl AddressForText(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression web(QStringLiteral("^https?://\\S+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression www(QStringLiteral("^www\\.\\S+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression mail(QStringLiteral("^[^@\\s:/]+@[^@\\s:/]+\\.[^@\\s:/]+$"));
    QUrl url;
    if (web.match(t).hasMatch()) {
        url = QUrl(t, QUrl::StrictMode);
    } else if (www.match(t).hasMatch()) {
        // Without a scheme the text would parse as a relative path, which IsOpenableAddress
        // refuses.
        url = QUrl(QStringLiteral("http://") + t, QUrl::StrictMode);
    } else if (mail.match(t).hasMatch()) {
        url = QUrl(QStringLiteral("mailto:") + t, QUrl::StrictMode);
    }
    return IsOpenableAddress(url) ? url : QUrl();
}

// Accepts by list: a scheme not named here, such as "file", is refused.
bool IsOpenableAddress(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    if (scheme == QLatin1String("mailto")) return url.path().contains(QLatin1Char('@'));
    return false;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    SetUpDialog(*this, "AboutDialog", QStringLiteral("About..."), QSize(250, 135));

    aboutText_ = new QTextBrowser(this);
    aboutText_->setObjectName(QStringLiteral("AboutText"));
    aboutText_->setGeometry(40, 8, 185, 89);
    aboutText_->setFrameShape(QFrame::NoFrame);
    aboutText_->setFocusPolicy(Qt::NoFocus);
    // With both scroll bars off, nothing shows that text runs past the 185 by 89 area, so added
    // lines must fit it.
    aboutText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    aboutText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The browser must never follow a link itself; every click goes through the filter.
    aboutText_->setOpenLinks(false);
    aboutText_->setOpenExternalLinks(false);
    QPalette palette = aboutText_->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    aboutText_->setPalette(palette);

    QStringList html;
    for (const QString& line : AboutLines()) {
        const QUrl url = AddressForText(line);
        // Both values go into one arg call, since a second call could take an encoded "%2F" in the
        // URL for the marker %2. Escaping after encoding keeps "&" from being read as markup.
        html << (url.isEmpty() ? line.toHtmlEscaped()
                               : QStringLiteral("<a href=\"%1\">%2</a>")
                                     .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                          line.toHtmlEscaped()));
    }
    aboutText_->setHtml(html.join(QStringLiteral("<br>")));
    connect(aboutText_, &QTextBrowser::anchorClicked, this, &AboutDialog::linkClicked);

    // Qt's own word for OK: translated like the buttons of its message boxes.
    okButton_ = new QPushButton(QCoreApplication::translate("QPlatformTheme", "OK"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    okButton_->setGeometry(88, 102, 75, 25);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    // The program's icon in the free column left of the text, and which build this is below it.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Icon"));
    icon->setGeometry(8, 8, 32, 32);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    icon->setAccessibleName(QStringLiteral("Velmora USB LINK"));
    auto* version = new QLabel(AboutVersion(), this);
    version->setObjectName(QStringLiteral("Version"));
    // Ends at x = 86, two pixels before the OK button; longer version text is cut off there.
    version->setGeometry(8, 106, 78, 21);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// VELMORA_VERSION must be a string literal, as the two are joined at compile time.
QString AboutVersion() { return QStringLiteral("Version " VELMORA_VERSION); }

// An address that fails the check is dropped without a message.
void AboutDialog::linkClicked(const QUrl& url) {
    if (IsOpenableAddress(url)) DesktopOpener()(url);
}

}  // namespace velmora
