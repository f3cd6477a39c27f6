/*
 * Looks up texts in two INI files, the user's first and the program's second, with a built-in text
 * last. LoadLanguage reads both and settles the section that text() then searches; message(),
 * captions() and imagePath() are built on text(), so a language change reaches them only through a
 * new load. chooseLanguage edits the user's file as raw bytes with WithLanguageSelector, writes it
 * and loads again, so the stored choice is checked through the same reading path as at a start.
 */
#include "base/lang_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include "base/file_io.h"
#include "base/setting_boxes.h"

namespace velmora {

namespace {
// LoadLanguage reads the choice under these names and WithLanguageSelector writes it under them,
// so both sides change together.
const QString kSelectorSection = QStringLiteral("set");
const QString kSelectorKey = QStringLiteral("lang_select");
// Larger files are not language files; IniFile ignores them too.
constexpr qint64 kMaxUserFile = 1024 * 1024;

// Blanks and the section or key name of one line, as the INI reader sees them.
QByteArray lineName(const QByteArray& line, char end) {
    // Without the end character the whole line is the name, so an unclosed "[set" still counts as
    // a section header. "lang_select = 1" cut at '=' gives "lang_select".
    const qsizetype stop = line.indexOf(end);
    return (stop < 0 ? line : line.left(stop)).trimmed();
}

// The English texts of the message keys, as the sample language file has them. The texts that
// the tool continues end in a blank.
QString EnglishMessage(const QString& key) {
    static const QHash<QString, QString> texts{
        {QStringLiteral("upgrade_drive"), QStringLiteral("Upgrading firmware ")},
        {QStringLiteral("upgrade_succ"), QStringLiteral("Firmware upgraded successfully.")},
        {QStringLiteral("upgrade_fail"), QStringLiteral("Upgrade failed ")},
        {QStringLiteral("setting_succ"), QStringLiteral("Settings sent to the ESC.")},
        {QStringLiteral("setting_fail"), QStringLiteral("Sending the settings failed.")},
        {QStringLiteral("default_succ"), QStringLiteral("Factory settings restored.")},
        {QStringLiteral("default_fail"), QStringLiteral("Restoring the factory settings failed.")},
    };
    return texts.value(key, key);
}
}  // namespace

QString UserLangPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/velmora-usb-link/lang.ini");
}

void LangTable::LoadLanguage(const QString& exeDir) { LoadLanguage(exeDir, UserLangPath()); }

void LangTable::LoadLanguage(const QString& exeDir, const QString& userFile) {
    LoadLanguage(exeDir, IniFile(userFile), IniFile(exeDir + QStringLiteral("lang.ini")));
}

// The other overloads end here. fallback_ is not touched, so a message fallback set earlier
// survives a reload.
void LangTable::LoadLanguage(const QString& exeDir, IniFile user, IniFile program) {
    exeDir_ = exeDir;
    user_ = std::move(user);
    ini_ = std::move(program);
    // The user's choice wins when the user's file makes one at all.
    const QString missing = QStringLiteral("\x01");
    // The marker as default tells an absent key from a stored one, which the default 2 of
    // readInteger could not: a user without the key would look like a user who chose 2. It is a
    // reference, so neither file is copied.
    const IniFile& selector =
        user_.readString(kSelectorSection, kSelectorKey, missing) != missing ? user_ : ini_;
    // Only the low 8 bits count: 257 selects the same language as 1.
    langIndex_ =
        static_cast<uint8_t>(selector.readInteger(kSelectorSection, kSelectorKey, 2) & 0xFF);
    // Only 1 selects Chinese; 0, 3 or 255 read the English section, while langIndex_ keeps the
    // masked number as it is.
    langSection_ = langIndex_ == 1 ? QStringLiteral("chinese") : QStringLiteral("english");
}

QString LangTable::text(const QString& key, const QString& fallback) const {
    // The inner lookup runs first and its result is the default of the outer one, so a key missing
    // from the user's file falls to the program's text, then to fallback. Both files are searched
    // in the same section, even when only one of them made the choice.
    return user_.readString(langSection_, key, ini_.readString(langSection_, key, fallback));
}

QString LangTable::message(const QString& key) const {
    return text(key, fallback_ == MessageFallback::English ? EnglishMessage(key) : key);
}

WindowCaptions LangTable::captions() const {
    // The fallbacks of the menus deliberately carry no mnemonics or ellipses.
    WindowCaptions c;
    c.title = text(QStringLiteral("title"), QStringLiteral("Velmora USB LINK"));
    c.file = text(QStringLiteral("file"), QStringLiteral("File"));
    c.exit = text(QStringLiteral("file_menu_exist"), QStringLiteral("Exit"));
    c.device = text(QStringLiteral("device"), QStringLiteral("Device"));
    c.help = text(QStringLiteral("help"), QStringLiteral("Help"));
    c.helpItem = text(QStringLiteral("help_menu_help"), QStringLiteral("Help"));
    c.about = text(QStringLiteral("help_menu_about"), QStringLiteral("About"));

    // The order must match SettingBox and SettingLabels(), since the loop pairs them by index: i =
    // 4 takes label_cutoff_voltage with "Low Batt. Protection" as its fallback. A missing entry
    // would still compile and leave an empty key at the end.
    static const std::array<QString, kSettingBoxCount> labelKeys{
        QStringLiteral("label_battery"),        QStringLiteral("label_brake"),
        QStringLiteral("label_timing"),         QStringLiteral("label_cutoff_type"),
        QStringLiteral("label_cutoff_voltage"), QStringLiteral("label_start"),
        QStringLiteral("label_governor")};
    for (int i = 0; i < kSettingBoxCount; ++i) {
        c.settingLabels[i] = text(labelKeys[i], SettingLabels()[i]);
    }
    c.settingGroup = text(QStringLiteral("group_setting"), QStringLiteral("Setting Control"));
    c.sendLabel = text(QStringLiteral("label_send"), QStringLiteral("Send Settings to ESC"));
    c.apply = text(QStringLiteral("button_apply"), QStringLiteral("&Apply"));
    c.restoreLabel =
        text(QStringLiteral("label_restore"), QStringLiteral("Restore to Factory Settings"));
    c.defaults = text(QStringLiteral("button_defaults"), QStringLiteral("&Defaults"));
    c.linkGroup = text(QStringLiteral("group_link"), QStringLiteral("USB LINK"));
    c.statusLabel = text(QStringLiteral("label_status"), QStringLiteral("Status"));
    c.upgrade = text(QStringLiteral("button_upgrade"), QStringLiteral("&Upgrade"));
    c.firmwareList = text(QStringLiteral("firmware_list"), QStringLiteral("Firmware versions"));
    c.progress = text(QStringLiteral("upgrade_progress"), QStringLiteral("Image %1 of %2"));
    c.connectionGroup =
        text(QStringLiteral("group_connection"), QStringLiteral("Connection Status"));
    c.escLamp = text(QStringLiteral("lamp_esc"), QStringLiteral("Speed Controller"));
    c.busyLamp = text(QStringLiteral("lamp_busy"), QStringLiteral("Busy"));
    c.menuBar = text(QStringLiteral("menu_bar"), QStringLiteral("Menu"));
    c.adaptorItem = text(QStringLiteral("device_menu_adaptor"), QStringLiteral("USB Link Adaptor"));
    c.saveSettings = text(QStringLiteral("file_menu_save"), QStringLiteral("&Save Settings..."));
    c.loadSettings = text(QStringLiteral("file_menu_load"), QStringLiteral("&Load Settings..."));
    c.language = text(QStringLiteral("help_menu_language"), QStringLiteral("&Language"));
    c.openDatabase =
        text(QStringLiteral("file_menu_open_db"), QStringLiteral("&Open Firmware Database..."));
    c.escsMenu = text(QStringLiteral("menu_escs"), QStringLiteral("&ESCs"));
    c.applyToOthers =
        text(QStringLiteral("escs_menu_apply_others"), QStringLiteral("&Apply to the Others"));
    c.upgradeAll = text(QStringLiteral("escs_menu_upgrade_all"), QStringLiteral("&Upgrade All"));
    c.copySettingsFrom =
        text(QStringLiteral("escs_menu_copy_from"), QStringLiteral("&Copy Settings From"));
    c.escList = text(QStringLiteral("esc_list"), QStringLiteral("ESCs"));
    c.escListDescription = text(
        QStringLiteral("esc_list_description"),
        QStringLiteral("One row per adaptor; the settings above are those of the selected ESC."));
    return c;
}

QString LangTable::imagePath() const {
    const QString name = text(QStringLiteral("image"), QString());
    // The name is appended as it is, so exeDir_ needs its trailing separator, and an image named
    // in the user's file is still looked for under exeDir_.
    return name.isEmpty() ? QString() : exeDir_ + name;
}

QString LangTable::chooseLanguage(Language language) {
    const QString path = user_.path();
    if (path.isEmpty()) return QStringLiteral("no folder for the user's language file");
    // The file is rewritten, so a link is not followed (the write would refuse it anyway).
    if (QFileInfo(path).isSymLink()) {
        return QStringLiteral("%1 is not a regular file; it was left as it is").arg(path);
    }
    const FileRead read = ReadRegularFile(path, kMaxUserFile);
    // A missing file is let through so that a first choice can be stored; any other failed read
    // stops here, before the write could replace contents that were not read.
    if (!read.ok() && read.status != FileRead::Status::Missing) return read.error(path);
    const QByteArray& old = read.bytes;
    // Lines of a UTF-16 file cannot be edited byte-wise.
    if (old.startsWith("\xFF\xFE") || old.startsWith("\xFE\xFF")) {
        return QStringLiteral("%1 is UTF-16; it was left as it is").arg(path);
    }
    const QString error =
        WriteFileAtomically(path, WithLanguageSelector(old, static_cast<int>(language)));
    if (!error.isEmpty()) return error;
    // path is a copy of its own, as this load replaces user_, the object it came from.
    LoadLanguage(exeDir_, path);
    // Read back as the next start will read it: a choice that does not hold is no success.
    if (langIndex_ != static_cast<uint8_t>(language)) {
        return QStringLiteral("%1 was written, but the choice does not take effect there")
            .arg(path);
    }
    return QString();
}

// Walks the file line by line and remembers where the first "set" section begins. A selector line
// found in it is replaced on the spot; otherwise the entry goes in at insertAt, or a new section
// at the front. An empty file with value 1 becomes "[set]" and "lang_select=1", each on a line of
// its own.
QByteArray WithLanguageSelector(const QByteArray& file, int value) {
    const QByteArray newline = file.contains("\r\n") ? QByteArrayLiteral("\r\n") : "\n";
    const QByteArray entry = kSelectorKey.toLatin1() + '=' + QByteArray::number(value);
    // A UTF-8 byte-order mark is no part of the first line (the reader skips it too) and must stay
    // the first bytes of the file.
    const qsizetype bom = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    bool inside = false;
    qsizetype insertAt = -1;  // after the header line of the first "set" section
    qsizetype pos = bom;
    while (pos < file.size()) {
        qsizetype end = pos;
        while (end < file.size() && file[end] != '\n' && file[end] != '\r') ++end;
        const QByteArray line = file.mid(pos, end - pos).trimmed();
        qsizetype next = end;
        // CR, LF and CRLF each end one line: CRLF is skipped as a pair here, so next is the start
        // of the following line.
        if (next < file.size() && file[next] == '\r') ++next;
        if (next < file.size() && file[next] == '\n') ++next;
        if (line.startsWith('[')) {
            if (inside) break;  // only the first "set" section counts, as for the reader
            inside = lineName(line.mid(1), ']')
                         .compare(kSelectorSection.toLatin1(), Qt::CaseInsensitive) == 0;
            if (inside) insertAt = next;
        } else if (inside && !line.startsWith(';') &&
                   lineName(line, '=').compare(kSelectorKey.toLatin1(), Qt::CaseInsensitive) == 0 &&
                   line.contains('=')) {
            // The cut runs from pos to end, so the line's own terminator stays while its
            // indentation, spelling and old value go: "  Lang_Select = 1" becomes "lang_select=2"
            // for value 2.
            return file.left(pos) + entry + file.mid(end);
        }
        pos = next;
    }
    if (insertAt >= 0) {
        QByteArray head = file.left(insertAt);
        // A header on the last line may have no line end; without this, header and entry would run
        // together as "[set]lang_select=1".
        if (!head.endsWith('\n') && !head.endsWith('\r')) head += newline;
        return head + entry + newline + file.mid(insertAt);
    }
    return file.left(bom) + "[" + kSelectorSection.toLatin1() + "]" + newline + entry + newline +
           file.mid(bom);
}

}  // namespace velmora
