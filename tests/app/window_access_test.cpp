// The window for keyboard and screen-reader users, its captions in the chosen language, and the
// small things a user meets: settings file items, F1 without a viewer, progress while disabled.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

#include "../support/qt_print.h"
#include "../support/qt_wait.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "gui/help.h"
#include "window_fixture.h"

namespace velmora {
namespace {

// Tests a main window started beside a language file in one of two languages, or without one, and
// reads back what a user sees. The fixture points the user's config folder at a temporary one and
// collects the window's messages; a test then either starts the fixture's own window with create()
// or starts further windows with startIn(). Both put the language file in place before a
// controller exists, because a start is what reads it. Helpers gather captions for comparison
// between languages, and the later tests trigger menu actions through replaced dialog hooks, so no
// real dialog is needed.
enum class LangFile { None, English, Chinese };

// The shipped sample language file with the language chosen.
QByteArray ShippedLangFile(LangFile which) {
    QFile file(QStringLiteral(VELMORA_LANG_INI));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The shipped text has to contain lang_select=2, since replace() leaves the bytes alone when
    // it finds no match and the "Chinese" file would then be the English one. None would also
    // return the English bytes, so callers check for it first.
    if (which == LangFile::Chinese) bytes.replace("lang_select=2", "lang_select=1");
    return bytes;
}

// The user's config folder is a fresh one for each test.
class WindowWithLanguage : public WithController {
protected:
    // The variable is set in the constructor body, after the temporary folder member exists and
    // before a test can call create(), so a controller started later sees only the fresh folder.
    WindowWithLanguage() : savedConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        window.dialogHooks().message = [this](const QString& text, const QString&) {
            messages << text;
        };
    }
    // The body runs before the members are destroyed, so the variable no longer names the
    // temporary folder when that folder is deleted. A variable that was unset comes back empty.
    ~WindowWithLanguage() override { qputenv("XDG_CONFIG_HOME", savedConfig_); }
    void create(LangFile which) {
        if (which != LangFile::None) writeFile("lang.ini", ShippedLangFile(which));
        WithController::create();
    }
    // Only the path is built here. A test that wants to place a file there has to make the folder
    // first.
    QString userFile() const { return config.filePath("velmora-usb-link/lang.ini"); }

    // Another window with its logic, started beside the shipped file in that language.
    struct Started {
        // Members are destroyed in reverse order, so the controller, which was built on this
        // window, goes before the window does. Swapping the two lines would turn that round.
        MainWindow window;
        std::unique_ptr<MainController> controller;
    };
    std::unique_ptr<Started> startIn(LangFile which) {
        // An earlier round or create() may have left a file here. Without the removal, a start
        // with None would still find the previous language.
        QFile::remove(dir.filePath("lang.ini"));
        if (which != LangFile::None) writeFile("lang.ini", ShippedLangFile(which));
        auto started = std::make_unique<Started>();
        // The window has to sit at its final address on the heap before the controller is built on
        // it, which is why the controller is made in a second step.
        started->controller =
            std::make_unique<MainController>(started->window, clock, backend, exeDir());
        started->window.setController(started->controller.get());
        return started;
    }

    QTemporaryDir config;
    // Filled by the hook of the fixture's own window only; windows from startIn() keep the hooks
    // they came with.
    QStringList messages;

private:
    QByteArray savedConfig_;
};

// Every caption of the window by the name of what shows it.
QMap<QString, QString> Captions(QWidget& window) {
    QMap<QString, QString> texts;
    // Widgets without an object name all land under the empty key, which is dropped further down.
    // When two share a name the later one wins, also across these loops.
    for (auto* w : window.findChildren<QLabel*>()) texts[w->objectName()] = w->text();
    for (auto* w : window.findChildren<QAbstractButton*>()) texts[w->objectName()] = w->text();
    for (auto* w : window.findChildren<QGroupBox*>()) texts[w->objectName()] = w->title();
    for (auto* w : window.findChildren<QMenu*>()) texts[w->objectName()] = w->title();
    for (auto* a : window.findChildren<QAction*>()) {
        if (!a->objectName().isEmpty()) texts[a->objectName()] = a->text();
    }
    for (auto* w : window.findChildren<QWidget*>()) {
        // The suffix keeps the spoken name apart from the visible text of the same widget, for
        // example ApplyButton and ApplyButton.name.
        if (!w->accessibleName().isEmpty()) texts[w->objectName() + ".name"] = w->accessibleName();
    }
    texts.remove(QString());
    texts[QStringLiteral("title")] = window.windowTitle();
    return texts;
}

TEST_F(WindowWithLanguage, EveryCaptionComesFromTheLanguageFile) {
    create(LangFile::English);
    const QMap<QString, QString> english = Captions(window);
    // The temporary window lives until the end of this statement, long enough for its captions to
    // be copied out.
    const QMap<QString, QString> translated = Captions(startIn(LangFile::Chinese)->window);

    // Names that are the same in both languages: the box named after the adaptor, the languages
    // named in their own language, the database line (no database here).
    const QStringList same{"LinkGroup", "EnglishItem", "ChineseItem", "VersionLabel",
                           "VersionLabel.name"};
    // Catches a caption that exists in one language only, such as an accessible name left empty.
    // The loop below cannot: value() gives an empty string for a missing key, and that differs
    // from the English text and passes.
    EXPECT_EQ(english.keys(), translated.keys());
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        if (it.value().isEmpty() || same.contains(it.key())) continue;
        EXPECT_NE(translated.value(it.key()), it.value()) << it.key() << " is not translated";
    }
}

// Every control in the tree a screen reader walks has a name; the setting boxes are named after
// their labels, which are their buddies.
TEST_F(WindowWithLanguage, AccessibleTreeNamesEveryControl) {
    for (LangFile which : {LangFile::None, LangFile::English, LangFile::Chinese}) {
        const auto started = startIn(which);
        MainWindow& w = started->window;
        const int language = static_cast<int>(which);

        QStringList unnamed;
        int controls = 0;
        // A lambda held in an auto variable cannot call itself by name, so the recursive walk goes
        // through std::function.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (!node) return;
            // The window is never shown here, so isVisible() would be false for everything.
            // isVisibleTo() asks whether the widget would appear along with the window. Returning
            // leaves out the children of a hidden widget as well.
            if (auto* widget = qobject_cast<QWidget*>(node->object());
                widget && widget != &w && !widget->isVisibleTo(&w)) {
                return;
            }
            // A plain grouping widget needs no name of its own, but its children are still walked.
            // A Client node without children counts as a control.
            const bool container = node->childCount() > 0 && node->role() == QAccessible::Client;
            const bool window = node->object() == &w;
            if (!container && !window) {
                ++controls;
                if (node->text(QAccessible::Name).trimmed().isEmpty()) {
                    unnamed << node->object()->objectName() + QLatin1Char('/') +
                                   QString::number(node->role(), 16);
                }
            }
            for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&w));
        // Guards against an empty pass: a walk that stopped early would find no unnamed controls
        // either.
        EXPECT_GT(controls, 20) << language;
        EXPECT_EQ(unnamed, QStringList()) << language;

        for (QComboBox* combo : w.findChildren<QComboBox*>()) {
            // This box is exempt from the label rule only; the walk above still wants a name for
            // it if it is visible.
            if (combo->objectName() == QLatin1String("FirmwareList")) continue;
            QLabel* buddyOf = nullptr;
            for (QLabel* label : w.findChildren<QLabel*>()) {
                if (label->buddy() == combo) buddyOf = label;
            }
            ASSERT_NE(buddyOf, nullptr) << combo->objectName() << " " << language;
            // A screen reader announces the box by the label that the relation names.
            bool labelled = false;
            for (const auto& [other, relation] :
                 QAccessible::queryAccessibleInterface(combo)->relations(QAccessible::Label)) {
                labelled = labelled || other->object() == buddyOf;
            }
            EXPECT_TRUE(labelled) << combo->objectName() << " " << language;
            // The spoken name is the label's text without its mnemonic mark, as "De&vice" becomes
            // "Device".
            EXPECT_EQ(combo->accessibleName(), PlainCaption(buddyOf->text()));
        }
    }
}

// Alt+letter must lead to one place: within the window (menu titles, buttons, labels of boxes)
// and within each menu. With a language file every one of them has a letter.
TEST_F(WindowWithLanguage, MnemonicsDoNotCollide) {
    for (LangFile which : {LangFile::None, LangFile::English, LangFile::Chinese}) {
        const auto started = startIn(which);
        MainWindow& w = started->window;
        const int language = static_cast<int>(which);

        std::vector<std::pair<QString, QStringList>> scopes;  // scope, captions
        QStringList top;
        for (QAction* a : w.menuBar()->actions()) top << a->text();
        for (auto* b : w.findChildren<QPushButton*>()) top << b->text();
        for (auto* l : w.findChildren<QLabel*>()) {
            // A label reacts to Alt+letter only by passing the focus to its buddy, so labels
            // without one take up no letter.
            if (l->buddy()) top << l->text();
        }
        scopes.emplace_back(QStringLiteral("window"), top);
        // Letters inside an open menu compete only with each other, so each menu is a scope of its
        // own and may reuse a letter of the window.
        for (QMenu* menu : w.findChildren<QMenu*>()) {
            QStringList items;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator()) items << a->text();
            }
            scopes.emplace_back(menu->objectName(), items);
        }
        for (const auto& [scope, captions] : scopes) {
            QMap<QChar, QString> seen;
            for (const QString& caption : captions) {
                // The letter comes back in upper case, 'V' for "De&vice", so "&v" and "&V" count
                // as the same key.
                const QChar letter = Mnemonic(caption);
                // In the window everything has a letter once a language file gives them (the
                // menus' built-in texts carry none).
                if (scope == QLatin1String("window") && which != LangFile::None) {
                    EXPECT_FALSE(letter.isNull()) << caption << " has no mnemonic " << language;
                }
                // Captions without a letter would otherwise all meet under the null character and
                // be reported as a collision.
                if (letter.isNull()) continue;
                EXPECT_FALSE(seen.contains(letter))
                    << caption << " and " << seen.value(letter) << " share Alt+" << QString(letter)
                    << " in " << scope << " " << language;
                seen[letter] = caption;
            }
        }
    }
}

TEST_F(WindowWithLanguage, LanguageMenuSwitchesAtOnceAndIsRemembered) {
    create(LangFile::English);
    // The program's file is not the user's to change; only the user's own file is written.
    const QByteArray programFile = ShippedLangFile(LangFile::English);
    ASSERT_TRUE(QDir().mkpath(config.filePath("velmora-usb-link")));
    {
        QFile mine(userFile());
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        // The user's file starts without a [set] section, so the switch has to add one while
        // keeping the comment and the text below it.
        mine.write("; my texts\n[chinese]\nlamp_busy=Mine\n");
    }

    child<QAction>("ChineseItem")->trigger();
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora USB LINK 电调设置"));
    EXPECT_EQ(child<QPushButton>("ApplyButton")->text(), QStringLiteral("应用(&A)"));
    EXPECT_EQ(child<QLabel>("BusyLampLabel")->text(),
              "Mine");  // the user's text before the program's
    EXPECT_EQ(child<QMenu>("FileMenu")->title(), QStringLiteral("文件(&F)"));
    QFile mine(userFile());
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    // The new section goes in front and the old content follows byte for byte.
    EXPECT_EQ(mine.readAll(), "[set]\nlang_select=1\n; my texts\n[chinese]\nlamp_busy=Mine\n");
    mine.close();
    QFile program(dir.filePath("lang.ini"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), programFile);

    // The next start comes up in the chosen language.
    {
        // The program's file still says lang_select=2, so a Chinese title here can only come from
        // the user's file.
        MainWindow next;
        MainController controller(next, clock, backend, exeDir());
        next.setController(&controller);
        EXPECT_EQ(next.windowTitle(), QStringLiteral("Velmora USB LINK 电调设置"));
    }

    child<QAction>("EnglishItem")->trigger();
    EXPECT_EQ(window.windowTitle(), "Velmora USB LINK");
    EXPECT_EQ(child<QPushButton>("ApplyButton")->text(), "&Apply");
    // The index matches the number in the file: 2 is English, 1 is Chinese.
    EXPECT_EQ(controller->lang().langIndex(), 2);
}

TEST_F(WindowWithLanguage, LanguageIsNotWrittenThroughALink) {
    create(LangFile::English);
    ASSERT_TRUE(QDir().mkpath(config.filePath("velmora-usb-link")));
    const QString target = dir.filePath("elsewhere.ini");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[set]\nlang_select=2\n");
    }
    // The user's file is now a link to a file outside the config folder.
    ASSERT_TRUE(QFile::link(target, userFile()));

    child<QAction>("ChineseItem")->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("lang.ini")) << messages[0];
    EXPECT_EQ(window.windowTitle(), "Velmora USB LINK");  // nothing changed
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[set]\nlang_select=2\n");
    // The target's unchanged content is not enough: replacing the link with a new file would leave
    // the target alone too.
    EXPECT_TRUE(QFileInfo(userFile()).isSymLink());
}

TEST_F(WindowWithLanguage, SettingsFileItemsNeedAReadyEscAndSaveAddsTheSuffix) {
    // The release is for C60, the name the simulated ESC reports below, so a version can be listed
    // for it.
    ASSERT_TRUE(CreateFirmwareDatabase(dir.filePath("fw.db3"), "V3"));
    ASSERT_TRUE(AddRelease(dir.filePath("fw.db3"),
                           {"AIRPLANE", "C60", "2.0", "2.0",
                            BuildPackage(QByteArray(80, 'a'), "0b0c", "2.0").value()}));
    EscProfile profile;
    profile.controllerName = "C60";
    sim.attachEsc(sim.addDevice(), profile);
    createOn = &sim;
    create(LangFile::None);
    QAction* save = child<QAction>("SaveSettingsItem");
    QAction* load = child<QAction>("LoadSettingsItem");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(load->isEnabled());

    // Identified, its settings read and its versions listed, as a pass leaves it.
    controller->adaptor().enumerateAdaptors();
    controller->runSupervisorPass();
    ASSERT_EQ(window.escLamp(), Lamp::On);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(load->isEnabled());

    QString chosen;
    // The hooks read chosen and replace by reference, so changing a variable sets the answer for
    // the next trigger.
    window.dialogHooks().fileName = [&](bool) { return chosen; };
    QStringList questions;
    bool replace = false;
    window.dialogHooks().question = [&](const QString& text, const QString&) {
        questions << text;
        return replace;
    };
    chosen = dir.filePath("plane");
    save->trigger();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("plane.json")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("plane")));
    chosen = dir.filePath("plane.cfg");  // a name with a suffix is kept as it is
    save->trigger();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("plane.cfg")));
    // Neither plane.json nor plane.cfg existed, so there was nothing to ask about.
    EXPECT_EQ(questions, QStringList());

    // The dialog confirmed "other"; "other.json" is another file and is only replaced when asked.
    writeFile("other.json", "keep");
    chosen = dir.filePath("other");
    save->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("other.json")) << questions[0];
    QFile other(dir.filePath("other.json"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "keep");
    // Closed so that the same object can be opened again after the save and read the new content.
    other.close();
    replace = true;
    // The chosen name is still "other", so this is the same save with the question now answered
    // yes.
    save->trigger();
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_NE(other.readAll(), "keep");
    EXPECT_EQ(messages, QStringList());

    controller->session().disconnect();  // the ESC is gone
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(load->isEnabled());
}

TEST_F(WindowWithLanguage, F1WithoutAPdfViewerSaysSo) {
    create(LangFile::None);
    // The opener is shared by the whole program, and the replacement below refers to local
    // variables, so the old one has to be back before this test ends.
    const UrlOpener saved = DesktopOpener();
    bool viewer = true;
    QStringList opened;
    DesktopOpener() = [&](const QUrl& url) {
        opened << url.toLocalFile();
        return viewer;
    };
    child<QAction>("UserGuideItem")->trigger();  // no help.pdf: nothing happens, as before
    EXPECT_EQ(opened, QStringList());
    EXPECT_EQ(messages, QStringList());

    writeFile("help.pdf", "%PDF-1.4\n");
    child<QAction>("UserGuideItem")->trigger();
    // EXPECT rather than ASSERT, because an early return here would skip restoring the opener.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(messages, QStringList());

    // A false result from the opener stands for a desktop without a PDF viewer.
    viewer = false;
    child<QAction>("UserGuideItem")->trigger();
    // Restored ahead of the ASSERT below, which leaves the function when it fails.
    DesktopOpener() = saved;
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("PDF")) << messages[0];
    EXPECT_TRUE(messages[0].contains(dir.filePath("help.pdf"))) << messages[0];
}

TEST_F(MainWindowTest, UpgradeProgressStaysReadableAndShowsTheImage) {
    window.setProgressVisible(true);
    window.setProgressStage(2, 2);
    window.setStatusLine("Upgrading firmware (Version 2.0)...");
    window.setWindowEnabled(false);

    auto* bar = child<QProgressBar>("ProgressBar");
    EXPECT_TRUE(bar->isTextVisible());
    EXPECT_EQ(bar->text(), "Image 2 of 2");
    EXPECT_EQ(bar->accessibleDescription(), "Image 2 of 2");
    // A way through an interim version names its step too.
    window.setProgressStage(1, 2, 2, 2);
    EXPECT_EQ(bar->text(), QStringLiteral("Image 1 of 2"));  // what the narrow bar holds
    // The first pair of arguments is the image and its count, the second the step and its count.
    // The full text goes to the description and tooltip.
    EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("Step 2 of 2 \u00B7 image 1 of 2"));
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Step 2 of 2 \u00B7 image 1 of 2"));
    window.setProgressStage(2, 2);
    for (QWidget* w : {child("ProgressBar"), child("StatusLine"), child("StatusLabel")}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName();  // still takes no input
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::Highlight,
                          QPalette::HighlightedText, QPalette::Base}) {
            // Each role must have the same colour disabled as active; that keeps the text readable
            // while the widget itself stays disabled.
            EXPECT_EQ(w->palette().color(QPalette::Disabled, role),
                      w->palette().color(QPalette::Active, role))
                << w->objectName() << " greyed, role " << role;
        }
    }

    window.setWindowEnabled(true);
    window.setProgressVisible(false);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_TRUE(bar->accessibleDescription().isEmpty());
}

// Given just after the first paint.
TEST_F(MainWindowTest, WindowHasItsOwnIcon) {
    window.show();
    WaitFor([&] { return !window.windowIcon().isNull(); });
    ASSERT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(window.windowIcon().pixmap(32, 32).toImage().isNull());
}

TEST(CaptionTest, PlainCaptionAndMnemonic) {
    struct Case {
        QString caption, plain;
        QChar mnemonic;
    };
    // The cases cover a bracketed letter, which vanishes with its brackets while the dots after it
    // stay, and a doubled mark, which is a literal &. In "&&Co &Ltd" the first two give "&" and
    // the third marks L. A lone mark at the end is dropped and gives no letter.
    const Case cases[]{
        {"&Apply", "Apply", 'A'},
        {"De&vice", "Device", 'V'},
        {QStringLiteral("应用(&A)"), QStringLiteral("应用"), 'A'},
        {QStringLiteral("保存设置(&S)..."), QStringLiteral("保存设置..."), 'S'},
        {"Help...", "Help...", QChar()},
        {"Salt && Pepper", "Salt & Pepper", QChar()},
        {"&&Co &Ltd", "&Co Ltd", 'L'},
        {"Trailing&", "Trailing", QChar()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainCaption(c.caption), c.plain) << c.caption;
        EXPECT_EQ(Mnemonic(c.caption), c.mnemonic) << c.caption;
    }
}

}  // namespace
}  // namespace velmora
