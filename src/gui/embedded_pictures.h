#pragma once
// Pictures built into the program as raw pixels when it is built (embed_pictures.cpp writes them),
// so showing them at start needs no image decoder and no search for image plugins.

#include <QImage>
#include <cstdint>
#include <span>

namespace velmora {

struct EmbeddedPicture {
    int width = 0;
    int height = 0;
    QImage::Format format = QImage::Format_Invalid;
    const uint32_t* pixels = nullptr;  // width * height, row by row

    // The pixels as an image, without a copy: valid as long as the program runs.
    QImage image() const {
        return QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                      static_cast<qsizetype>(width) * 4, format);
    }
};

// The built-in logo: resources/logo.png as its decoder gives it, in the format a pixmap keeps it
// in (premultiplied when it has an alpha channel).
const EmbeddedPicture& EmbeddedLogo();
// The program's icon at each of kAppIconSizes, smallest first.
std::span<const EmbeddedPicture> EmbeddedAppIcons();

}  // namespace velmora
