#pragma once
// The language table: "lang.ini" beside the executable, with a built-in fallback for every key. A
// user's own "lang.ini" in the user's config folder is read first, so a user can choose the
// language (and change texts) without root, and a package upgrade does not undo it.

#include <cstdint>

#include "base/captions.h"
#include "base/ini_file.h"

namespace velmora {

enum class Language : uint8_t { Chinese = 1, English = 2 };

// $XDG_CONFIG_HOME/velmora-usb-link/lang.ini (~/.config when unset).
QString UserLangPath();

// What a message lookup gives when the key or the file is missing: the key itself (as the window
// has always shown it), or the built-in English text (the command-line tool, which prints it).
enum class MessageFallback { Key, English };

class LangTable {
public:
    // Reads exeDir + "lang.ini" (exeDir ends with a separator) behind the user's own file at
    // UserLangPath(), each once; a missing file is no error. Every text comes from this reading,
    // so an edit made later is seen at the next load.
    void LoadLanguage(const QString& exeDir);
    void LoadLanguage(const QString& exeDir, const QString& userFile);
    // The same from files already read: user is the user's file, program the one in exeDir.
    void LoadLanguage(const QString& exeDir, IniFile user, IniFile program);
    uint8_t langIndex() const { return langIndex_; }
    const QString& langSection() const { return langSection_; }
    // The key in the chosen section, the user's file before the program's; fallback when the key
    // is in neither.
    QString text(const QString& key, const QString& fallback) const;
    // Message lookup whose fallback is the key itself ("setting_succ" and the like).
    QString message(const QString& key) const;
    void setMessageFallback(MessageFallback fallback) { fallback_ = fallback; }
    WindowCaptions captions() const;
    // exeDir + the "image" value, or empty when the key is missing or empty.
    QString imagePath() const;
    // Stores the choice as "lang_select" in the user's file, keeping everything else in it, and
    // loads the table again. "" on success, otherwise the reason (the table is then unchanged).
    QString chooseLanguage(Language language);

private:
    IniFile user_;
    IniFile ini_;
    QString exeDir_;
    uint8_t langIndex_ = 2;
    QString langSection_ = QStringLiteral("english");
    MessageFallback fallback_ = MessageFallback::Key;
};

// The user's file with "lang_select" set to value in section "set": the first such key is
// replaced, or the key is added to the first "set" section, or a "set" section is put first.
// Every other byte stays as it was.
QByteArray WithLanguageSelector(const QByteArray& file, int value);

}  // namespace velmora
