// libFuzzer target for the INI reader as the program uses it: the input is the language file and
// the upgrade rule file, read the way the window and the upgrade read them. The bytes are parsed
// from memory (the path only names them), so a run costs the parser and not the file system.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "base/ini_file.h"
#include "base/lang_table.h"
#include "firmware/upgrade_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString dir = QStringLiteral("/fuzz/");

    // Parsed once and read both ways: as the program's language file (with no user's file in front
    // of it) and as the rule file.
    const IniFile file = IniFile::FromBytes(dir + QStringLiteral("lang.ini"), bytes);
    LangTable lang;
    lang.LoadLanguage(dir, IniFile(), file);
    WindowCaptions captions = lang.captions();
    QString message = lang.message(QStringLiteral("setting_succ"));
    QString image = lang.imagePath();
    if (captions.title.isNull() || message.isNull()) std::abort();  // fallbacks are never null
    (void)image;

    // The rule file: the same bytes, looked up under the section of a product the sample files use
    // and under one named by the file itself, so mutations reach the batch arithmetic.
    const IniFile& rules = file;
    for (const QString& section :
         {RuleSection(QStringLiteral("AIRPLANE"), QStringLiteral("C60")),
          rules.readString(QStringLiteral("set"), QStringLiteral("section"), QString())}) {
        const RuleValues values = rules.readSection(section);
        for (const auto& [from, to] : {std::pair{QStringLiteral("1.0"), QStringLiteral("2.0")},
                                       std::pair{QStringLiteral("2.0"), QStringLiteral("1.0")},
                                       std::pair{values.value(QStringLiteral("from")),
                                                 values.value(QStringLiteral("to"))}}) {
            RuleDecision decision = DecideUpgrade(values, from, to);
            (void)decision;
        }
        (void)rules.readInteger(section, QStringLiteral("batch"), 0);
    }
    return 0;
}
