/*
 * Exercises the information and about dialogs, the help openers and the address rules without
 * starting a viewer: the function that hands a URL to the desktop is swapped for one that records
 * it. The dialog tests find child widgets by object name and compare exact pixels, so renaming or
 * moving a widget fails them. The help tests compare the returned result with the recorded URL.
 * The address rules are checked from two sides, as text turned into a URL and as a link clicked in
 * the dialog. Qt needs a QApplication before the first widget is made.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include "gui/about_dialog.h"
#include "gui/help.h"
#include "gui/info_dialog.h"

namespace velmora {
namespace {

// Captures what would be handed to the desktop.
class OpenerCapture {
public:
    // The previous opener is saved before it is replaced. The lambda holds this, so the object
    // must stay where it is while its opener is installed.
    OpenerCapture() : saved_(DesktopOpener()) {
        DesktopOpener() = [this](const QUrl& url) {
            // Recorded before the answer is given, so an entry means the URL was handed over, even
            // when viewerPresent is false.
            opened << url.toString();
            return viewerPresent;
        };
    }
    // Also runs when a failed ASSERT leaves the test early, so the replacement does not leak into
    // the next test.
    ~OpenerCapture() { DesktopOpener() = saved_; }
    QStringList opened;
    bool viewerPresent = true;

private:
    UrlOpener saved_;
};

TEST(InfoDialogTest, Layout) {
    InfoDialog dialog;
    EXPECT_EQ(dialog.size(), QSize(215, 75));
    EXPECT_EQ(dialog.windowTitle(), "Information");
    EXPECT_EQ(dialog.font().family(), "Tahoma");
    EXPECT_EQ(dialog.font().pixelSize(), 11);
    auto* label = dialog.findChild<QLabel*>("MessageLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(16, 8, 191, 25));
    EXPECT_TRUE(label->wordWrap());
    // The text carries tags on purpose: a QLabel left on its default AutoText would show it in
    // bold instead of as typed.
    dialog.setText("<b>not markup</b>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    auto* ok = dialog.findChild<QPushButton*>("OkButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->geometry(), QRect(70, 42, 75, 25));
    // At 1000 ms a timeout, the twelve ticks that close the dialog come to 12 seconds. The dialog
    // has not been shown here, and the timer must still be idle.
    EXPECT_EQ(dialog.closeTimer()->interval(), 1000);
    EXPECT_FALSE(dialog.closeTimer()->isActive());
}

TEST(InfoDialogTest, OkClosesWithAccepted) {
    InfoDialog dialog;
    dialog.show();
    dialog.findChild<QPushButton*>("OkButton")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Calls the tick handler directly instead of waiting: 11 ticks leave the dialog open and the 12th
// closes it. The result is the same Accepted as for OK, so a caller cannot tell the two apart by
// it.
TEST(InfoDialogTest, TimerHandlerClosesOnTheTwelfthTick) {
    InfoDialog dialog;
    dialog.show();
    for (int tick = 1; tick <= 11; ++tick) dialog.onCloseTick();
    EXPECT_TRUE(dialog.isVisible());
    dialog.onCloseTick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(HelpTest, ManualOpensOnlyWhenPresent) {
    QTemporaryDir dir;
    const QString exeDir = dir.path() + "/";
    OpenerCapture capture;
    // Without the file the opener must not even be called, hence the empty list.
    EXPECT_EQ(OpenUserGuide(exeDir), HelpOpened::NoManual);
    EXPECT_TRUE(capture.opened.isEmpty());
    QFile pdf(exeDir + "help.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // An empty file is enough, because only its presence matters here.
    pdf.close();
    EXPECT_EQ(OpenUserGuide(exeDir), HelpOpened::Opened);
    EXPECT_EQ(capture.opened, QStringList{"file://" + exeDir + "help.pdf"});
    capture.viewerPresent = false;  // nothing on this system opens a PDF
    // The file is still there; only the opener's false turns the result from Opened into NoViewer.
    EXPECT_EQ(OpenUserGuide(exeDir), HelpOpened::NoViewer);
}

TEST(HelpTest, TopicHelpAddress) {
    QTemporaryDir dir;
    const QString exeDir = dir.path() + "/";
    for (const char* page : {"help_gb.htm", "help.htm"}) {
        QFile file(exeDir + page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir empty;
    const QString emptyDir = empty.path() + "/";
    struct Case {
        uint8_t langIndex;
        QString exeDir;
        QString target;  // what it says it opened (the page alone when missing)
        bool opens;
    };
    const Case cases[]{
        {1, exeDir, "file://" + exeDir + "help_gb.htm#12", true},
        {2, exeDir, "file://" + exeDir + "help.htm#12", true},
        {3, exeDir, "", false},
        {0, exeDir, "", false},
        {1, emptyDir, emptyDir + "help_gb.htm", false},  // missing page: nothing opens
        {2, emptyDir, emptyDir + "help.htm", false},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the list holds nothing from the case before.
        OpenerCapture capture;
        // The index is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(OpenTopicHelp(c.langIndex, c.exeDir, 12), c.target) << int(c.langIndex);
        EXPECT_EQ(capture.opened, c.opens ? QStringList{c.target} : QStringList{})
            << int(c.langIndex);
    }
}

TEST(AboutTest, OnlyWebAndMailAddressesOpen) {
    struct Case {
        const char* text;
        const char* address;  // "" when the text is no address
    };
    const Case cases[]{
        {"https://www.example.com/velmora", "https://www.example.com/velmora"},
        {"http://example.org", "http://example.org"},
        {"HTTPS://EXAMPLE.NET/x", "https://example.net/x"},
        {"www.example.com", "http://www.example.com"},
        {"sales@example.com", "mailto:sales@example.com"},
        {"Velmora Gearloft", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.com/", ""},
        {"/usr/bin/xterm -e rm -rf ~", ""},
        {"; rm -rf ~", ""},
        {"http://", ""},
        {"https://example.com/a b", ""},
    };
    for (const Case& c : cases) {
        // An empty QUrl prints as "", which is what the refused cases compare with.
        const QUrl url = AddressForText(c.text);
        EXPECT_EQ(url.toString(), c.address) << c.text;
    }
    const std::pair<const char*, bool> links[]{
        {"https://example.com/", true},
        {"http://example.com/", true},
        {"mailto:a@example.com", true},
        {"file:///bin/sh", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"mailto:", false},
        {"https:///nohost", false},
        {"xdg-open", false},
        {"", false},
    };
    AboutDialog about;
    auto* text = about.findChild<QTextBrowser*>("AboutText");
    ASSERT_NE(text, nullptr);
    for (const auto& [link, opens] : links) {
        OpenerCapture capture;
        // The signal is emitted by hand, so links that the dialog's text does not contain can be
        // tried too.
        emit text->anchorClicked(QUrl(link));
        EXPECT_EQ(capture.opened.size(), opens ? 1 : 0) << link;
    }
}

TEST(AboutTest, LayoutAndLines) {
    AboutDialog about;
    EXPECT_EQ(about.size(), QSize(250, 135));
    EXPECT_EQ(about.windowTitle(), "About...");
    auto* text = about.findChild<QTextBrowser*>("AboutText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->geometry(), QRect(40, 8, 185, 89));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
    // With openLinks on, QTextBrowser would follow a click itself; off, the click only arrives as
    // anchorClicked, where the dialog decides.
    EXPECT_FALSE(text->openLinks());
    EXPECT_EQ(about.findChild<QPushButton*>("OkButton")->geometry(), QRect(88, 102, 75, 25));
    // Which build this is, readable in full beside OK.
    auto* version = about.findChild<QLabel*>("Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version " VELMORA_VERSION);
    // A label narrower than its text would cut the version off.
    EXPECT_GE(version->width(), version->fontMetrics().horizontalAdvance(version->text()));
    // The rectangle repeats the OK button's geometry checked above; change both together.
    EXPECT_FALSE(version->geometry().intersects(QRect(88, 102, 75, 25)));

    ASSERT_EQ(AboutLines().size(), 5);
    EXPECT_EQ(text->toPlainText(), AboutLines().join("\n"));
    // The maker line is text; the four others are links.
    EXPECT_FALSE(AddressForText(AboutLines()[0]).isValid());
    // Starts at 1 to skip the maker line; the ASSERT on the size keeps the indexes within the
    // list.
    for (int i = 1; i < 5; ++i) {
        const QUrl url = AddressForText(AboutLines()[i]);
        EXPECT_TRUE(IsOpenableAddress(url)) << AboutLines()[i].toStdString();
        // A mailto URL has no host, so its domain is looked for in the path.
        EXPECT_TRUE(url.host().endsWith("example.com") || url.host().endsWith("example.org") ||
                    url.host().endsWith("example.net") || url.path().contains("@example."))
            << AboutLines()[i].toStdString();
        EXPECT_TRUE(text->toHtml().contains(url.toString(QUrl::FullyEncoded)));
    }
}

}  // namespace
}  // namespace velmora
