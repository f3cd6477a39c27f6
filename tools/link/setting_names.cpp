/*
 * Matches the words a user types to a setting and its items, ignoring case. FindSetting gives the
 * box, and FindItem searches that box's initial items, each passed through StripMark first.
 */
#include "setting_names.h"

#include "base/setting_boxes.h"
#include "settings/settings_file.h"

namespace velmora {

QString StripMark(QString text) {
    const qsizetype mark = text.indexOf(QStringLiteral("(*)"));
    // Everything from the mark on goes: "High(*)" becomes "High".
    if (mark >= 0) text.truncate(mark);
    return text;
}

std::optional<SettingBox> FindSetting(const QString& name) {
    for (int i = 0; i < kSettingBoxCount; ++i) {
        // The first box whose key or label matches wins.
        if (name.compare(SettingKeys()[i], Qt::CaseInsensitive) == 0 ||
            name.compare(SettingLabels()[i], Qt::CaseInsensitive) == 0) {
            return static_cast<SettingBox>(i);
        }
    }
    return std::nullopt;
}

int FindItem(SettingBox box, const QString& value) {
    const auto initial = InitialSettingBoxes()[static_cast<int>(box)];
    for (int i = 0; i < initial.items.size(); ++i) {
        if (StripMark(initial.items[i]).compare(value, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

}  // namespace velmora
