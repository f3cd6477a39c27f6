/*
 * Works out which settings a write to the ESC would change and puts those changes into words for
 * the user. Records are built from the settings area or from box values, and ChangesBetween
 * compares the held record with the wanted one. ChangeLines turns the result into text lines,
 * which ChangesQuestion places under a question and RehearsalText gives without one. Nothing here
 * talks to the ESC or keeps state between calls; the texts come from the language table, with
 * English defaults.
 */
#include "core/settings_changes.h"

#include <algorithm>

#include "base/captions.h"

namespace velmora {

// Takes the leading bytes of the area, as many as a record holds, so the area must be at least
// that long.
SettingsRecord RecordOf(const SettingsArea& area) {
    SettingsRecord record{};
    std::copy_n(area.begin(), record.size(), record.begin());
    return record;
}

// Starts from the record held and overwrites only the bytes that have a slot, so bytes no box
// shows go back to the ESC unchanged.
SettingsRecord RecordWithValues(SettingsRecord held, const SettingValues& values) {
    for (const SettingSlot& slot : kSettingSlots)
        held[slot.byte] = static_cast<uint8_t>(values[static_cast<int>(slot.box)]);
    return held;
}

SettingValues FactorySettingValues() {
    SettingValues values{};
    for (const SettingSlot& slot : kSettingSlots)
        values[static_cast<int>(slot.box)] = slot.factoryIndex;
    return values;
}

// Without a held record there is nothing to compare, so every box is listed, with -1 as its old
// item and old byte.
SettingsChanges ChangesBetween(const std::optional<SettingsRecord>& held,
                               const SettingsRecord& wanted, RecordScope scope) {
    SettingsChanges changes;
    const SettingValues to = ValuesOfRecord(wanted);
    const std::optional<SettingValues> from =
        held ? std::optional(ValuesOfRecord(*held)) : std::nullopt;
    for (int i = 0; i < kSettingBoxCount; ++i) {
        // Bytes are compared, not items: two bytes beyond a box's items both show no item.
        const int byte = SlotOf(static_cast<SettingBox>(i)).byte;
        // With a box of 5 items, held byte 7 and wanted byte 9 both give item -1, yet the bytes
        // differ and the change is listed.
        if (!held || (*held)[byte] != wanted[byte]) {
            changes.settings.push_back({static_cast<SettingBox>(i), from ? (*from)[i] : -1, to[i],
                                        held ? int((*held)[byte]) : -1, int(wanted[byte])});
        }
    }
    // Bytes outside the slots have no box to name them, so a difference there only sets one flag.
    if (held && scope == RecordScope::Whole) {
        for (size_t byte = 0; byte < wanted.size(); ++byte) {
            const bool shown =
                std::any_of(kSettingSlots.begin(), kSettingSlots.end(),
                            [&](const SettingSlot& s) { return s.byte == int(byte); });
            if (!shown && (*held)[byte] != wanted[byte]) changes.otherBytes = true;
        }
    }
    return changes;
}

QString SettingItemName(const LangTable& lang, SettingBox box, int index) {
    const QStringList items = InitialSettingBoxes()[static_cast<int>(box)].items;
    // A change listed without a held record arrives here with -1 as its old byte.
    if (index < 0) {
        return lang.text(QStringLiteral("settings_unknown_value"),
                         QStringLiteral("(unknown value)"));
    }
    // The index is the raw byte from the record and may lie past the list: byte 7 for a box of 5
    // items reads "(unknown value 7)".
    if (index >= items.size()) {
        return lang
            .text(QStringLiteral("settings_unknown_byte"), QStringLiteral("(unknown value %1)"))
            .arg(index);
    }
    QString item = items[index];
    // Cuts the item at its "(*)" mark, along with whatever follows; a space before the mark stays.
    if (const qsizetype mark = item.indexOf(QLatin1String("(*)")); mark >= 0) item.truncate(mark);
    return item;
}

QStringList ChangeLines(const LangTable& lang, const std::array<QString, kSettingBoxCount>& labels,
                        const SettingsChanges& changes) {
    QStringList lines;
    for (const SettingChange& c : changes.settings) {
        // All three texts go into one arg call, so a "%1" inside a label or an item is not taken
        // for a placeholder.
        lines << QStringLiteral("%1: %2 \u2192 %3")
                     .arg(PlainCaption(labels[static_cast<int>(c.box)]),
                          SettingItemName(lang, c.box, c.fromByte),
                          SettingItemName(lang, c.box, c.toByte));
    }
    if (changes.otherBytes) {
        lines << lang.text(QStringLiteral("settings_other_bytes"),
                           QStringLiteral("Bytes of the settings record that no box shows: as in "
                                          "the file"));
    }
    return lines;
}

// An empty list of changes does not hold back a factory reset, because that list rests on the
// values the host expects, which may differ from the ESC's own.
bool SentWhenNothingChanges(SettingsWrite write) { return write == SettingsWrite::FactoryReset; }

namespace {

// The ESC restores what it holds as its factory values; the host only knows what it expects them
// to be.
QString ExpectedChangesText(const LangTable& lang, const QStringList& lines) {
    if (lines.isEmpty()) {
        return lang.text(QStringLiteral("defaults_none_expected"),
                         QStringLiteral("The ESC restores its own factory values; no change is "
                                        "expected."));
    }
    return lang.text(QStringLiteral("defaults_expected"),
                     QStringLiteral("Expected changes (the ESC restores its own factory "
                                    "values):")) +
           QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

}  // namespace

// Only the factory reset has words for an empty list; for other writes the lines follow the
// question as they are.
QString ChangesQuestion(const LangTable& lang, SettingsWrite write, const QStringList& lines) {
    if (write == SettingsWrite::FactoryReset) {
        return lang.text(QStringLiteral("defaults_preview"),
                         QStringLiteral("Restore the factory settings?")) +
               QLatin1Char('\n') + ExpectedChangesText(lang, lines);
    }
    return lang.text(QStringLiteral("settings_preview"),
                     QStringLiteral("Write these changes to the ESC?")) +
           QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QString RehearsalText(const LangTable& lang, SettingsWrite write, const QStringList& lines) {
    if (write == SettingsWrite::FactoryReset) return ExpectedChangesText(lang, lines);
    return lines.isEmpty() ? NothingToChangeText(lang) : lines.join(QLatin1Char('\n'));
}

QString NothingToChangeText(const LangTable& lang) {
    return lang.text(QStringLiteral("settings_unchanged"),
                     QStringLiteral("No setting differs from what the ESC holds; nothing was "
                                    "written."));
}

}  // namespace velmora
