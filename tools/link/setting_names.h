#pragma once
// Settings and their items as the command line names them: the window's labels or one word, and
// the items without their factory mark, all case-insensitive.

#include <QString>
#include <optional>

#include "core/view.h"

namespace velmora {

QString StripMark(QString text);
std::optional<SettingBox> FindSetting(const QString& name);
// The item's index in the box, or -1.
int FindItem(SettingBox box, const QString& value);

}  // namespace velmora
