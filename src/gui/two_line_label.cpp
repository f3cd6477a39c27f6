#include "gui/two_line_label.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace velmora {

QString FitToLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (width <= 0 || maxLines <= 0) return text;
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int cutAt = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines) {
            cutAt = line.textStart();
            break;
        }
        lines << laid.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (cutAt < 0) return text;  // fewer lines than allowed
    // The last line allowed takes the rest, cut to fit (a line break in it counts as a blank).
    QString rest = laid.mid(cutAt);
    const QFontMetrics metrics(font);
    if (!rest.contains(QChar::LineSeparator) && metrics.horizontalAdvance(rest) <= width)
        return text;  // the rest fits the last line as it is
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    lines << metrics.elidedText(rest, Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

TwoLineLabel::TwoLineLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void TwoLineLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleDescription(text);
    fit();
}

void TwoLineLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void TwoLineLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    fit();
}

void TwoLineLabel::fit() {
    // Until it is shown the layout has not given it its width: the whole text until then.
    const int width = contentsRect().width() - 2 * margin();
    setText(isVisible() && width > 0 ? FitToLines(full_, font(), width, 2) : full_);
}

}  // namespace velmora
