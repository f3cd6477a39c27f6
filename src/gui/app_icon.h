#pragma once
// The program's icon, built into the program as pixels (see app_icon_drawing.h), so that it needs
// no image plugin and no painting at start; the same picture as the desktop entry's icon.

#include <QIcon>

namespace velmora {

QIcon AppIcon();

}  // namespace velmora
