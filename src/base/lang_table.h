#pragma once
// The language table: "lang.ini" beside the executable, with a built-in fallback for every key.

#include <cstdint>

#include "base/ini_file.h"
#include "base/view.h"

namespace velmora {

// What a message lookup gives when the key or the file is missing: the key itself (as the window
// has always shown it), or the built-in English text (the command-line tool, which prints it).
enum class MessageFallback { Key, English };

class LangTable {
public:
    // Opens exeDir + "lang.ini" (exeDir ends with a separator); a missing file is no error.
    void LoadLanguage(const QString& exeDir);
    uint8_t langIndex() const { return langIndex_; }
    const QString& langSection() const { return langSection_; }
    // Looks the key up in the chosen section now; fallback when the key or the file is missing.
    QString text(const QString& key, const QString& fallback) const;
    // Message lookup whose fallback is the key itself ("setting_succ" and the like).
    QString message(const QString& key) const;
    void setMessageFallback(MessageFallback fallback) { fallback_ = fallback; }
    WindowCaptions captions() const;
    // exeDir + the "image" value, or empty when the key is missing or empty.
    QString imagePath() const;

private:
    IniFile ini_;
    QString exeDir_;
    uint8_t langIndex_ = 2;
    QString langSection_ = QStringLiteral("english");
    MessageFallback fallback_ = MessageFallback::Key;
};

}  // namespace velmora
