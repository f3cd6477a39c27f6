#pragma once
// The user manual and topic help: documents beside the executable, opened by the desktop.

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

namespace velmora {

// Hands a document or address to the desktop's program for it. Replaceable so that tests see what
// would be opened instead of starting a viewer. False when no program took it.
using UrlOpener = std::function<bool(const QUrl& url)>;
UrlOpener& DesktopOpener();

enum class HelpOpened { NoManual, Opened, NoViewer };
// F1: exeDir + "help.pdf", when it exists.
HelpOpened OpenUserGuide(const QString& exeDir);

// The topic help page for the language: "help_gb.htm" for 1, "help.htm" for 2, else empty.
QString TopicHelpPage(uint8_t langIndex, const QString& exeDir);

// Opens "file://" + exeDir + page + "#" + tag when the page exists. Returns what it opened; the
// page's path alone when it does not exist; empty when the language has no page.
QString OpenTopicHelp(uint8_t langIndex, const QString& exeDir, int tag);

}  // namespace velmora
