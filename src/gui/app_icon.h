#pragma once
// The program's icon, drawn rather than loaded, so that it needs no image plugin; the same picture
// as the desktop entry's icon.

#include <QIcon>

namespace velmora {

QIcon AppIcon();

}  // namespace velmora
