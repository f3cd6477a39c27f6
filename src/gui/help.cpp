/*
 * Finds the help documents by joining exeDir and a file name as they stand, so exeDir must end
 * with a separator. Both open functions check that the file exists before they pass its URL to
 * DesktopOpener().
 */
#include "gui/help.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace velmora {

UrlOpener& DesktopOpener() {
    // One shared object, returned by reference: assigning to it changes the opener for every later
    // call here.
    static UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

HelpOpened OpenUserGuide(const QString& exeDir) {
    const QString path = exeDir + QStringLiteral("help.pdf");
    if (!QFileInfo::exists(path)) return HelpOpened::NoManual;
    return DesktopOpener()(QUrl::fromLocalFile(path)) ? HelpOpened::Opened : HelpOpened::NoViewer;
}

QString TopicHelpPage(uint8_t langIndex, const QString& exeDir) {
    switch (langIndex) {
        case 1:
            return exeDir + QStringLiteral("help_gb.htm");
        case 2:
            return exeDir + QStringLiteral("help.htm");
        default:
            return {};
    }
}

QString OpenTopicHelp(uint8_t langIndex, const QString& exeDir, int tag) {
    const QString page = TopicHelpPage(langIndex, exeDir);
    if (page.isEmpty() || !QFileInfo::exists(page)) return page;
    const QString anchor = QString::number(tag);
    // Built from the path rather than parsed from the text, so a '#' or '%' in the folder name
    // stays part of the path.
    QUrl url = QUrl::fromLocalFile(page);
    url.setFragment(anchor);
    DesktopOpener()(url);
    return QStringLiteral("file://") + page + QLatin1Char('#') + anchor;
}

}  // namespace velmora
