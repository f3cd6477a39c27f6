/*
 * Walks the document's blocks and gives an unwrappable line that is wider than 95% of the
 * printable width a smaller point size. Widths are measured with the metrics of the output device,
 * so its page size, margins and resolution must be set before the call.
 */
#include "fit_code_lines.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace velmora {

void FitCodeLines(QTextDocument& doc, QPagedPaintDevice& device) {
    const qreal pageWidth = device.pageLayout().paintRectPixels(device.logicalDpiX()).width();
    const qreal smallest = 6;  // points; still legible in print
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // An empty block has no fragment to take a font from.
        if (!block.blockFormat().nonBreakableLines() || block.text().isEmpty()) continue;
        const QFont font = block.begin().fragment().charFormat().font();
        const qreal needed = QFontMetricsF(font, &device).horizontalAdvance(block.text());
        // A little room for the block's margin.
        const qreal room = pageWidth * 0.95;
        if (needed <= room) continue;
        QTextCharFormat smaller;
        // Width shrinks in step with size: 10 pt text needing 1200 pixels where 900 fit becomes
        // 7.5 pt. A result under 6 is raised to 6.
        smaller.setFontPointSize(qMax(smallest, QFontInfo(font).pointSizeF() * room / needed));
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Merging changes the size alone; family, weight and colour stay.
        cursor.mergeCharFormat(smaller);
    }
}

}  // namespace velmora
