// velmora-docgen: turns a Markdown document into a PDF at build time (the manual, help.pdf).
//
//   velmora-docgen INPUT.md OUTPUT.pdf
//
// Needs a Qt platform; the build runs it with QT_QPA_PLATFORM=offscreen. Exit codes: 0 written,
// 1 failed, 2 usage error.

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>

#include "fit_code_lines.h"

namespace {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

int failed(const QString& reason) {
    std::fprintf(stderr, "velmora-docgen: %s\n", qPrintable(reason));
    return kFailed;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 2) {
        std::fputs("usage: velmora-docgen INPUT.md OUTPUT.pdf\n", stderr);
        return kUsage;
    }
    QFile input(args[0]);
    if (!input.open(QIODevice::ReadOnly)) {
        return failed(QStringLiteral("cannot read %1: %2").arg(args[0], input.errorString()));
    }
    const QString markdown = QString::fromUtf8(input.readAll());

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    // Pictures named in the text are found beside it.
    doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(args[0]).absolutePath() + QLatin1Char('/')));
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);

    // Written beside the target first, so a failed run leaves no half PDF for the install.
    QSaveFile output(args[1]);
    if (!output.open(QIODevice::WriteOnly)) {
        return failed(QStringLiteral("cannot write %1: %2").arg(args[1], output.errorString()));
    }
    {
        QPdfWriter writer(&output);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        writer.setResolution(300);
        const QString title = doc.metaInformation(QTextDocument::DocumentTitle);
        writer.setTitle(title.isEmpty() ? QFileInfo(args[0]).completeBaseName() : title);
        writer.setCreator(QStringLiteral("velmora-docgen"));
        velmora::FitCodeLines(doc, writer);
        doc.print(&writer);
    }  // the writer finishes the file when it goes
    if (output.pos() == 0) return failed(QStringLiteral("nothing was written"));
    if (!output.commit()) {
        return failed(QStringLiteral("cannot write %1: %2").arg(args[1], output.errorString()));
    }
    return kOk;
}
