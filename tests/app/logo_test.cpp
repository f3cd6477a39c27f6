// The logo named by the language file: replaced when it is a picture within the size limit; kept,
// with the reason on stderr, when it is not.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>
#include <functional>
#include <string>

#include "core/main_controller.h"
#include "gui/app_icon.h"
#include "gui/app_icon_drawing.h"
#include "gui/app_style.h"
#include "gui/embedded_pictures.h"
#include "gui/main_window.h"
#include "qt_app.h"
#include "window_fixture.h"

namespace velmora {
namespace {

TEST_F(WithController, LogoReplacement) {
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    struct Case {
        const char* what;
        const char* image;
        std::function<void()> prepare;
        QSize logoSize;
        const char* stderrSays;  // why the built-in logo stays; nullptr: nothing to say
    };
    const Case cases[]{
        {"picture present",
         "mine.png",
         [&] { ASSERT_TRUE(picture.save(dir.filePath("mine.png"))); },
         {30, 20},
         nullptr},
        {"picture missing", "gone.gif", [] {}, {224, 59}, nullptr},
        {"not a picture",
         "bad.gif",
         [&] { writeFile("bad.gif", "GIF89a but not really"); },
         {224, 59},
         "bad.gif is no picture"},
        {"not a picture, large",
         "big.jpg",
         [&] { writeFile("big.jpg", QByteArray(300000, '\xFF')); },
         {224, 59},
         "big.jpg is no picture"},
        // A FIFO would block the window's creation for ever if it were opened for reading.
        {"FIFO",
         "fifo.png",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600), 0);
         },
         {224, 59},
         "fifo.png is not a regular file"},
        {"picture beyond the size limit",
         "huge.png",
         [&] {
             // A real picture, made too large by bytes after its end.
             QFile f(dir.filePath("huge.png"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(picture.save(&f, "PNG"));
             f.write(QByteArray(2 * 1024 * 1024, '\0'));
         },
         {224, 59},
         "huge.png is too large (over 1048576 bytes)"},
    };
    for (const Case& c : cases) {
        MainWindow fresh;
        c.prepare();
        writeFile("lang.ini", QByteArray("[english]\nimage=") + c.image + "\n");
        ::testing::internal::CaptureStderr();
        MainController logic(fresh, clock, backend, exeDir());
        fresh.setController(&logic);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.stderrSays) {
            EXPECT_NE(said.find(std::string("the built-in logo stays: ") + exeDir().toStdString()),
                      std::string::npos)
                << c.what << ": " << said;
            EXPECT_NE(said.find(c.stderrSays), std::string::npos) << c.what << ": " << said;
        } else {
            EXPECT_EQ(said.find("logo"), std::string::npos) << c.what << ": " << said;
        }
        EXPECT_EQ(fresh.findChild<QLabel*>("Logo")->pixmap().size(), c.logoSize) << c.what;
        // The rest of creation still ran.
        EXPECT_EQ(logic.link().frameHead(), 0xA5) << c.what;
        EXPECT_EQ(logic.esc().productTitle, "AIRPLANE") << c.what;
        EXPECT_TRUE(logic.firstActivationPending()) << c.what;
    }
}

// The pictures built into the program are their sources pixel for pixel: the logo as its file
// decodes, the icon as it is drawn, at every size, through the icon the window and About use.
TEST(BuiltInPictures, MatchTheirSources) {
    QImage logo;
    ASSERT_TRUE(logo.load(QStringLiteral(VELMORA_LOGO_PNG)));
    EXPECT_EQ(EmbeddedLogo().image(), logo.convertToFormat(EmbeddedLogo().image().format()));
    MainWindow window;
    EXPECT_EQ(window.findChild<QLabel*>("Logo")->pixmap().toImage().convertToFormat(logo.format()),
              logo);

    const QIcon icon = AppIcon();
    ASSERT_EQ(EmbeddedAppIcons().size(), kAppIconSizes.size());
    for (size_t i = 0; i < kAppIconSizes.size(); ++i) {
        const int size = kAppIconSizes[i];
        const QImage drawn = DrawAppIcon(size);
        EXPECT_EQ(EmbeddedAppIcons()[i].image(), drawn) << size;
        EXPECT_EQ(icon.pixmap(size, size).toImage().convertToFormat(drawn.format()), drawn) << size;
    }
}

// The application's style makes the menu bar's overflow picture only when it is asked for, and then
// it is the platform style's own.
TEST(BuiltInPictures, MenuBarOverflowPictureIsTheStylesOwn) {
    const QIcon expected =
        QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    ASSERT_FALSE(expected.isNull());
    UseApplicationStyle();
    MainWindow window;
    const auto* overflow = window.menuBar()->findChild<QToolButton*>();
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(overflow->icon().isNull());
    for (const int size : {16, 32}) {
        EXPECT_EQ(overflow->icon().pixmap(size).toImage(), expected.pixmap(size).toImage()) << size;
    }
}

}  // namespace
}  // namespace velmora
