#pragma once
// A plain-text label that wraps its text to at most two lines and cuts it at the end of the
// second with an ellipsis; the whole text is in its tooltip and its accessible description.

#include <QLabel>

namespace velmora {

// The part of text that fits in maxLines lines of width pixels, wrapped at word boundaries (or
// anywhere in a word longer than a line), with an ellipsis at the end when some was cut.
QString FitToLines(const QString& text, const QFont& font, int width, int maxLines);

class TwoLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit TwoLineLabel(QWidget* parent);
    const QString& fullText() const { return full_; }
    void setFullText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fit();
    QString full_;
};

}  // namespace velmora
