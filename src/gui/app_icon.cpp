/*
 * Gathers the built-in pictures into one QIcon, so Qt can pick the best size.
 */
#include "gui/app_icon.h"

#include <QPixmap>

#include "gui/embedded_pictures.h"

namespace velmora {

QIcon AppIcon() {
    QIcon icon;
    for (const EmbeddedPicture& picture : EmbeddedAppIcons()) {
        icon.addPixmap(QPixmap::fromImage(picture.image()));
    }
    return icon;
}

}  // namespace velmora
