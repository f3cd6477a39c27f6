// Build step: writes the logo and the program's icon as raw pixels into a C++ source, so the
// program shows them without decoding a file or searching for image plugins at start.
//
//   velmora_embed_pictures LOGO.png OUTPUT.cpp

#include <QFile>
#include <QImage>
#include <cstdio>

#include "base/file_io.h"
#include "gui/app_icon_drawing.h"

namespace {

// One picture as a constant array, written as the 32-bit pixel values themselves so the byte order
// of the machine that builds does not matter.
void AppendPixels(QByteArray& text, const char* name, const QImage& image) {
    text += "const uint32_t " + QByteArray(name) + "[] = {";
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            text += (x % 8 == 0 ? "\n    " : " ") + QByteArray("0x") +
                    QByteArray::number(row[x], 16).rightJustified(8, '0') + ',';
        }
    }
    text += "\n};\n";
}

QByteArray Entry(const char* name, const QImage& image) {
    return "    {" + QByteArray::number(image.width()) + ", " + QByteArray::number(image.height()) +
           ", QImage::Format(" + QByteArray::number(static_cast<int>(image.format())) + "), " +
           name + "},\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_embed_pictures LOGO.png OUTPUT.cpp\n");
        return 2;
    }
    QImage logo;
    if (!logo.load(QFile::decodeName(argv[1])) || logo.depth() != 32) {
        std::fprintf(stderr, "velmora_embed_pictures: %s is no 32-bit picture\n", argv[1]);
        return 1;
    }
    // Kept as the window's pixmap holds it, so showing it converts nothing at start.
    logo = logo.convertToFormat(logo.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32);
    QByteArray text =
        "// Written by velmora_embed_pictures at build time; do not edit.\n"
        "#include \"gui/embedded_pictures.h\"\n\n"
        "namespace velmora {\nnamespace {\n\n";
    AppendPixels(text, "kLogo", logo);
    QByteArray icons = "const EmbeddedPicture kIcons[] = {\n";
    for (const int size : kAppIconSizes) {
        const QByteArray name = "kIcon" + QByteArray::number(size);
        const QImage icon = DrawAppIcon(size);
        AppendPixels(text, name.constData(), icon);
        icons += Entry(name.constData(), icon);
    }
    text += icons + "};\n\n}  // namespace\n\n";
    text += "const EmbeddedPicture& EmbeddedLogo() {\n    static const EmbeddedPicture logo" +
            Entry("kLogo", logo).trimmed().chopped(1) + ";\n    return logo;\n}\n\n";
    text += "std::span<const EmbeddedPicture> EmbeddedAppIcons() { return kIcons; }\n\n";
    text += "}  // namespace velmora\n";
    if (const QString error = WriteFileAtomically(QFile::decodeName(argv[2]), text);
        !error.isEmpty()) {
        std::fprintf(stderr, "velmora_embed_pictures: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
