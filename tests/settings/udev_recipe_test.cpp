// The udev recipe stands in three places a user meets: the README, the user guide (help.pdf) and
// the notice the window shows when the adaptor cannot be opened. A user who follows any of them
// must end up with the rule the package installs, so they are one and the same text.

#include <gtest/gtest.h>

#include <QFile>

#include "../support/qt_print.h"
#include "core/guidance.h"

namespace velmora::testing {
namespace {

QString ReadSourceFile(const char* relativePath) {
    QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/") + QLatin1String(relativePath));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// The commands of the notice: between its first and its last blank line.
QString NoticeCommands() {
    const QStringList parts = CannotOpenNotice(LangTable()).split(QStringLiteral("\n\n"));
    return parts.size() == 3 ? parts[1] : QString();
}

TEST(UdevRecipeTest, ReadmeAndUserGuideShowTheNoticeCommandsVerbatim) {
    const QString commands = NoticeCommands();
    ASSERT_FALSE(commands.isEmpty()) << CannotOpenNotice(LangTable());
    for (const char* document : {"README.md", "docs/user-guide.md"}) {
        const QString text = ReadSourceFile(document);
        ASSERT_FALSE(text.isEmpty()) << document;
        // A block of its own, so that it can be copied whole; inside a list item every line of it
        // is indented alike.
        bool found = false;
        for (int indent = 0; indent <= 4 && !found; ++indent) {
            const QString margin(indent, u' ');
            QString block = QStringLiteral("\n") + margin + QStringLiteral("```\n");
            for (const QString& line : commands.split(u'\n')) block += margin + line + u'\n';
            found = text.contains(block + margin + QStringLiteral("```\n"));
        }
        EXPECT_TRUE(found) << document << " lacks the commands:\n" << commands;
    }
}

TEST(UdevRecipeTest, TheCommandsWriteTheRuleThePackageInstalls) {
    const char* const ruleFile = "60-velmora-usb-link.rules";
    QStringList ruleLines;
    for (const QString& line : ReadSourceFile("data/60-velmora-usb-link.rules").split(u'\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith(u'#')) ruleLines << line;
    }
    ASSERT_EQ(ruleLines.size(), 1) << ruleLines.join(u'\n');
    const QString commands = NoticeCommands();
    EXPECT_TRUE(
        commands.startsWith(QStringLiteral("echo '") + ruleLines[0] + QStringLiteral("' |")))
        << commands;
    EXPECT_TRUE(commands.contains(QStringLiteral("sudo tee /etc/udev/rules.d/") +
                                  QLatin1String(ruleFile) + u'\n'))
        << commands;
    // The same name wherever the rule file is named.
    for (const char* document : {"README.md", "docs/user-guide.md"}) {
        const QString text = ReadSourceFile(document);
        const qsizetype named = text.count(QStringLiteral(".rules"));
        EXPECT_EQ(text.count(QLatin1String(ruleFile)), named) << document;
    }
}

}  // namespace
}  // namespace velmora::testing
