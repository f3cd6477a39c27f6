// Code lines of the user guide are never broken; too wide ones are set smaller so that the whole
// command shows on the page.

#include "fit_code_lines.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>

#include "../app/qt_app.h"

namespace velmora::testing {
namespace {

// Registered from a namespace-scope initialiser because GoogleTest wants its environments before
// RUN_ALL_TESTS; it also owns and deletes the object.
const auto* const kApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QGuiApplication>);

struct Page {
    // Declared before the writer, which is given its address: members are built in this order and
    // destroyed in reverse, so the writer never outlives its buffer.
    QBuffer sink;
    QPdfWriter writer{&sink};
    Page() {
        // As the manual is printed.
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        writer.setResolution(300);
    }
    qreal width() const { return writer.pageLayout().paintRectPixels(300).width(); }
    // Measures with the writer as paint device, so the result is in its 300 dpi pixels and can be
    // compared with width(). The font of the first fragment stands for the whole block.
    qreal lineWidth(const QTextBlock& block) {
        return QFontMetricsF(block.begin().fragment().charFormat().font(), &writer)
            .horizontalAdvance(block.text());
    }
};

qreal PointSize(const QTextBlock& block) {
    return QFontInfo(block.begin().fragment().charFormat().font()).pointSizeF();
}

TEST(FitCodeLinesTest, WideCodeLinesFitThePageOthersKeepTheirSize) {
    const QString wide = QStringLiteral("echo '") + QString(100, u'x') + QStringLiteral("' |");
    const QString prose = QString(400, u'y');
    QTextDocument doc;
    doc.setMarkdown(QStringLiteral("Some prose ") + prose + QStringLiteral("\n\n```\nls\n") + wide +
                        QStringLiteral("\n```\n"),
                    QTextDocument::MarkdownDialectGitHub);
    QList<QTextBlock> code;
    QTextBlock paragraph;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Each line of a fenced code block is a text block of its own with this flag set, which
        // gives two here: ls and the wide echo line.
        if (b.blockFormat().nonBreakableLines()) {
            code << b;
        } else if (b.text().contains(prose)) {
            paragraph = b;
        }
    }
    ASSERT_EQ(code.size(), 2);
    ASSERT_TRUE(paragraph.isValid());
    const qreal shortSize = PointSize(code[0]);
    const qreal proseSize = PointSize(paragraph);
    Page page;
    ASSERT_GT(page.lineWidth(code[1]), page.width());  // runs off the page as it stands

    FitCodeLines(doc, page.writer);

    EXPECT_LE(page.lineWidth(code[1]), page.width());
    // Guards against shrinking too far: the width check alone would also pass with a tiny font.
    EXPECT_GT(PointSize(code[1]), 0.6 * shortSize);  // just as much smaller as needed
    EXPECT_EQ(PointSize(code[0]), shortSize);
    EXPECT_EQ(PointSize(paragraph), proseSize);  // prose wraps instead
}

TEST(FitCodeLinesTest, AnOverlongLineStopsAtALegibleSize) {
    QTextDocument doc;
    doc.setMarkdown(QStringLiteral("```\n") + QString(2000, u'z') + QStringLiteral("\n```\n"),
                    QTextDocument::MarkdownDialectGitHub);
    Page page;
    FitCodeLines(doc, page.writer);
    // 2000 characters can't fit even at 6 points, so the size stops there and the line stays too
    // wide. The half point of play allows for the size the font really gets.
    EXPECT_NEAR(PointSize(doc.begin()), 6.0, 0.5);
}

}  // namespace
}  // namespace velmora::testing
