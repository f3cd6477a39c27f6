// Long texts on the window's status and guidance lines, and Qt's own buttons in the chosen
// language.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include "../support/qt_print.h"
#include "core/guidance.h"
#include "gui/info_dialog.h"
#include "gui/two_line_label.h"
#include "window_fixture.h"

namespace velmora {
namespace {

// How many lines a label's text takes at its width, as the label lays it out.
int LinesOf(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    // contentsRect() leaves out the frame but not the label's margin, so the margin is taken off
    // the left and right by hand to get the width the text wraps in.
    const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
    // The room's height does not cap the result: text that needs more lines than fit gives a
    // taller rectangle, so a count above 2 shows an overflow.
    return metrics.boundingRect(room, Qt::TextWordWrap, label->text()).height() /
           metrics.lineSpacing();
}

TEST(FitToLines, KeepsWhatFitsAndCutsTheRestAtTheEndOfTheLastLine) {
    const QFont font = QApplication::font();
    // The width is measured in the font under test, not in fixed pixels, so the cases wrap alike
    // whichever font the machine offers.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("x")) * 30;
    const QString word = QStringLiteral("word ");
    struct Case {
        const char* what;
        QString text;
        // True when the text has to be shortened and end in an ellipsis; false when it must come
        // back unchanged.
        bool cut;
    };
    // At a width of 30 x's, 8 words trimmed are 39 characters and need a second line, while 40
    // words are 199 and overflow two. The texts without blanks give no word boundary to break at,
    // so they must be split inside the run.
    const Case cases[] = {
        {"empty", QString(), false},
        {"one line", QStringLiteral("Ready"), false},
        {"two lines", word.repeated(8).trimmed(), false},
        {"three lines", word.repeated(40).trimmed(), true},
        {"one long word", QStringLiteral("x").repeated(200), true},
        {"no blanks, as Chinese", QString(QChar(0x56FA)).repeated(200), true},
        {"a line break in the rest", word.repeated(8) + QStringLiteral("\n") + word.repeated(8),
         true},
    };
    for (const Case& c : cases) {
        const QString fitted = FitToLines(c.text, font, width, 2);
        if (!c.cut) {
            // Equality also means that no line break was put in: a text that fits on two lines is
            // left for the label to wrap.
            EXPECT_EQ(fitted, c.text) << c.what;
            continue;
        }
        EXPECT_TRUE(fitted.endsWith(QChar(0x2026))) << c.what << ": " << fitted.toStdString();
        // A cut text, unlike one that fits, carries its own line break, so splitting at it gives
        // the lines as shown.
        const QStringList lines = fitted.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), 2) << c.what;
        // The ellipsis counts towards the last line's width; a wider line would be wrapped again
        // by the label and make a third.
        for (const QString& line : lines)
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width) << c.what;
        // What is shown is the start of the text.
        EXPECT_TRUE(QString(c.text)
                        .replace(QLatin1Char('\n'), QLatin1Char(' '))
                        .simplified()
                        .startsWith(lines[0].simplified()))
            << c.what;
    }
}

TEST_F(MainWindowTest, ALongGuidanceTextWrapsToTwoLinesAndIsWholeInItsTooltip) {
    window.show();
    // Taken before any guidance text is set, so the comparison at the end shows whether a long
    // text made the window grow.
    const QSize windowSize = window.size();
    auto* line = child<QLabel>("GuidanceLine");
    const QString shortText = QStringLiteral("Ready \u2014 AIRPLANE C60, firmware V2.0");
    window.setGuidance(Guidance::Ready, shortText);
    EXPECT_EQ(line->text(), shortText);
    EXPECT_EQ(line->toolTip(), shortText);

    // The upgrade's added sentences with a long backup name fill two lines.
    const QString twoLines = QStringLiteral(
        "The ESC now runs V2.0. The settings from before were saved as "
        "AIRPLANE+C60+000001+20260101-120000.json; File \u25B8 Load Settings restores them.");
    window.setGuidance(Guidance::Ready, twoLines);
    EXPECT_EQ(line->text(), twoLines);
    EXPECT_EQ(LinesOf(line), 2);
    // Two lines are not enough by themselves: they must also fit the label's height, or the second
    // would be clipped.
    EXPECT_LE(LinesOf(line) * line->fontMetrics().lineSpacing(), line->contentsRect().height());

    // Three copies of a text that already fills two lines, so it has to be cut; the tooltip and
    // the accessible description must still hold all of it.
    const QString tooLong = twoLines.repeated(3);
    window.setGuidance(Guidance::Ready, tooLong);
    EXPECT_LE(LinesOf(line), 2);
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
    EXPECT_EQ(line->toolTip(), tooLong);
    EXPECT_EQ(line->accessibleDescription(), tooLong);
    // The window keeps its size: the guidance line has two lines' room already.
    EXPECT_EQ(window.size(), windowSize);
    EXPECT_EQ(window.centralWidget()->size(), QSize(568, 315));
}

// An ESC no database lists: the line says where a database goes and the menu item that opens one
// from anywhere, whole, in both languages, for a typical name and the user's folder.
TEST_F(MainWindowTest, TheUnsupportedLineIsWholeInBothLanguages) {
    window.show();
    auto* line = child<QLabel>("GuidanceLine");
    GuidanceFacts facts;
    facts.adaptor = AdaptorStatus::Open;
    facts.escIdentified = true;
    facts.productTitle = QStringLiteral("AIRPLANE_PID");
    facts.controllerName = QStringLiteral("VM-120A-HV");
    facts.firmwareVersion = QStringLiteral("V12.345");
    facts.databaseFolder = QStringLiteral("/usr/lib/velmora-usb-link/");
    // Given as an absolute path below the home folder; the text is expected to shorten that part
    // to "~/", which also saves room on the line.
    facts.userDatabaseFolder = QDir::homePath() + QStringLiteral("/.local/share/velmora-usb-link/");
    QTemporaryDir dir;
    QFile shipped(QStringLiteral(VELMORA_LANG_INI));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QFile chinese(dir.filePath("lang.ini"));
    ASSERT_TRUE(chinese.open(QIODevice::WriteOnly));
    // The shipped file with only its language choice changed, so the Chinese text measured is the
    // one users get. If the replaced words were not in the file, the langIndex() check below would
    // stop the test.
    chinese.write(shipped.readAll().replace("lang_select=2", "lang_select=1"));
    // Closing flushes the bytes to disk before LoadLanguage reads the folder.
    chinese.close();
    // The English table loads no file, so it gives its built-in texts.
    LangTable english, inChinese;
    inChinese.LoadLanguage(dir.path() + QLatin1Char('/'));
    ASSERT_EQ(inChinese.langIndex(), 1);
    for (const LangTable* lang : {&english, &inChinese}) {
        const QString text = GuidanceText(*lang, Guidance::Unsupported, facts);
        EXPECT_TRUE(text.contains(QStringLiteral("~/.local/share/velmora-usb-link/"))) << text;
        window.setGuidance(Guidance::Unsupported, text);
        // An exact match means that setGuidance cut nothing; the line count alone would also pass
        // for a shortened text.
        EXPECT_EQ(line->text(), text);
        EXPECT_LE(LinesOf(line), 2) << text;
    }
}

TEST_F(MainWindowTest, TheStatusLineHoldsItsWholeTextInItsTooltip) {
    const QString text = QStringLiteral(
        "Firmware 2.0 written; the ESC did not answer afterwards, so its version is not "
        "confirmed.");
    window.setStatusLine(text);
    auto* line = child<QLineEdit>("StatusLine");
    EXPECT_EQ(line->text(), text);
    EXPECT_EQ(line->toolTip(), text);
    // Clearing the line must clear the tooltip too, or the old message would linger there.
    window.setStatusLine(QString());
    EXPECT_TRUE(line->toolTip().isEmpty());
}

// The text of a standard button of a message box the window opens for a question.
QString YesOfTheWindowsQuestion(MainWindow& window) {
    // Without the hook the window opens its real message box, whose button can then be read.
    window.dialogHooks().question = nullptr;
    QString yes;
    int tries = 0;
    // Runs inside the question's own event loop. While no message box is up it looks again every
    // 10 ms, 200 times at most, so for about two seconds.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (++tries < 200) QTimer::singleShot(10, answer);
            return;
        }
        // Read before No is clicked, because the click ends the question and the box may not
        // outlive it.
        yes = box->button(QMessageBox::Yes)->text();
        box->button(QMessageBox::No)->click();
    };
    // Queued before askQuestion, which blocks until the box is answered; a timer set after it
    // would come too late.
    QTimer::singleShot(0, answer);
    EXPECT_FALSE(window.askQuestion(QStringLiteral("Go on?"), QStringLiteral("Caption")));
    return yes;
}

// The language chosen goes to a configuration folder of the test's own.
class WithOwnConfig : public WithController {
protected:
    // The old value is saved in the initializer list, before the body overwrites the variable.
    WithOwnConfig() : savedConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }
    // Runs before the members are destroyed, so the variable no longer names the temporary folder
    // when that is removed.
    ~WithOwnConfig() override { qputenv("XDG_CONFIG_HOME", savedConfig_); }

private:
    QTemporaryDir config_;
    QByteArray savedConfig_;
};

TEST_F(WithOwnConfig, QtsOwnButtonsFollowTheChosenLanguageAtOnce) {
    QTranslator reference;
    // Loaded only to look up the expected words and not installed in the application, so it cannot
    // itself translate the buttons under test.
    if (!reference.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    }
    const QString chineseYes = reference.translate("QPlatformTheme", "&Yes");
    const QString chineseOk = reference.translate("QPlatformTheme", "OK");
    ASSERT_FALSE(chineseYes.isEmpty());
    // If both languages had the same word, the comparisons below could not tell whether the switch
    // happened.
    ASSERT_NE(chineseYes, QStringLiteral("&Yes"));

    create();
    window.show();
    EXPECT_EQ(YesOfTheWindowsQuestion(window), QStringLiteral("&Yes"));
    window.chooseLanguage(Language::Chinese);
    EXPECT_EQ(YesOfTheWindowsQuestion(window), chineseYes);
    // The result dialog's OK is Qt's word too.
    EXPECT_EQ(InfoDialog(&window).findChild<QPushButton*>("OkButton")->text(), chineseOk);

    // Switching back must also take the Chinese words away again, not just add them once.
    window.chooseLanguage(Language::English);
    EXPECT_EQ(YesOfTheWindowsQuestion(window), QStringLiteral("&Yes"));
    EXPECT_EQ(InfoDialog(&window).findChild<QPushButton*>("OkButton")->text(),
              QStringLiteral("OK"));
}

TEST_F(WithOwnConfig, AChosenLanguageShowsTheGuidanceLineInItAtOnce) {
    // The file holds one Chinese text and chooses no language, so the window starts in English.
    writeFile(QStringLiteral("lang.ini"), "[chinese]\nguide_no_adaptor=ZH no adaptor\n");
    create();
    // No tick runs in this test, so the line is filled by hand; the backend has no adaptor, which
    // decides the text.
    controller->updateGuidance();
    auto* line = child<QLabel>("GuidanceLine");
    const QString english = line->text();
    ASSERT_TRUE(english.startsWith(QStringLiteral("No USB Link Adaptor found")))
        << english.toStdString();
    // updateGuidance() is not called again: the choice itself has to rewrite the line.
    window.chooseLanguage(Language::Chinese);
    EXPECT_EQ(line->text(), QStringLiteral("ZH no adaptor"));
    window.chooseLanguage(Language::English);
    EXPECT_EQ(line->text(), english);
}

TEST_F(WithOwnConfig, AChineseStartShowsQtsButtonsInChinese) {
    QTranslator reference;
    if (!reference.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    }
    // Written before create(), so the language comes from the file at the start and not from a
    // call to chooseLanguage.
    writeFile(QStringLiteral("lang.ini"), "[set]\nlang_select=1\n");
    create();
    window.show();
    EXPECT_EQ(YesOfTheWindowsQuestion(window), reference.translate("QPlatformTheme", "&Yes"));
}

}  // namespace
}  // namespace velmora
