#pragma once
// The language table: "lang.ini" beside the executable, with a built-in fallback for every key.

#include <cstdint>

#include "base/ini_file.h"
#include "base/view.h"

namespace velmora {

class LangTable {
public:
    // Opens exeDir + "lang.ini" (exeDir ends with a separator); a missing file is no error.
    void LoadLanguage(const QString& exeDir);
    uint8_t langIndex() const { return langIndex_; }
    const QString& langSection() const { return langSection_; }
    // Looks the key up in the chosen section now; fallback when the key or the file is missing.
    QString text(const QString& key, const QString& fallback) const;
    // Message lookup whose fallback is the key itself ("setting_succ" and the like).
    QString message(const QString& key) const { return text(key, key); }
    WindowCaptions captions() const;
    // exeDir + the "image" value, or empty when the key is missing or empty.
    QString imagePath() const;

private:
    IniFile ini_;
    QString exeDir_;
    uint8_t langIndex_ = 2;
    QString langSection_ = QStringLiteral("english");
};

}  // namespace velmora
