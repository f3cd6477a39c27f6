#pragma once
// How the program's icon is drawn. The build draws it once, at every size the icon carries, and
// builds the pixels into the program (embedded_pictures.h); the running program never paints it.

#include <QImage>
#include <array>

namespace velmora {

inline constexpr std::array<int, 5> kAppIconSizes{16, 32, 48, 64, 128};

// The icon at size x size pixels, premultiplied ARGB. Needs no application object.
QImage DrawAppIcon(int size);

}  // namespace velmora
