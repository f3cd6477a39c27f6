#pragma once
// The user manual and topic help: documents beside the executable, opened by the desktop.

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

#include "core/state.h"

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

// Opens "file://" + exeDir + page + "#" + tag when the page exists; state.helpTarget keeps the
// text.
void OpenTopicHelp(AppState& state, uint8_t langIndex, const QString& exeDir, int tag);

}  // namespace velmora
