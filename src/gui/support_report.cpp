/*
 * Collects recent messages and session facts and turns them into a plain text report. The menu
 * item picks a path and passes it to the controller; writeSupportReport() then gathers the facts,
 * formats them, writes the file and shows the result. Gathering and formatting are separate steps,
 * so SupportReportText() depends on nothing but the SupportFacts it is given.
 */
#include "gui/support_report.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "base/file_io.h"
#include "core/main_controller.h"
#include "gui/main_window.h"
#include "link/trace.h"

namespace velmora {

namespace {

// Every line indented: whatever a message says, it never reads as a trace line.
void AppendIndented(QString& out, const QString& text) {
    // Empty parts are kept, so an empty text still gives one line of four spaces and blank lines
    // inside a message survive.
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += QStringLiteral("    ") + line + QLatin1Char('\n');
}

}  // namespace

void RecentMessages::note(MessageKind kind, const QString& text) {
    if (text.isEmpty()) return;
    // Only a direct repeat of the same kind and text is dropped: A, A, B, A is kept as A, B, A. A
    // message set again and again therefore cannot push the older ones out.
    if (!items_.empty() && items_.back().first == kind && items_.back().second == text) return;
    items_.emplace_back(kind, text);
    while (items_.size() > kRecentMessages) items_.pop_front();
}

QStringList RecentMessages::lines() const {
    QStringList out;
    for (const auto& [kind, text] : items_) {
        const char* label = kind == MessageKind::Status   ? "status line"
                            : kind == MessageKind::Dialog ? "dialog"
                                                          : "question";
        // Both values go into one arg() call, so a "%1" inside the message text is not taken for a
        // placeholder.
        out << QStringLiteral("%1: %2").arg(QLatin1String(label), text);
    }
    return out;
}

SupportFacts GatherSupportFacts(const SupportReportFacts& session, const FrameTrace* trace,
                                const RecentMessages& messages) {
    SupportFacts f;
    // QStringLiteral needs a string literal, so the build must define VELMORA_VERSION with its
    // quotes.
    f.version = QStringLiteral(VELMORA_VERSION);
    f.adaptors = session.adaptors;
    f.adaptorState = session.adaptorState;
    f.productTitle = session.productTitle;
    f.controllerName = session.controllerName;
    f.firmwareVersion = session.firmwareVersion;
    f.escConnected = session.escConnected;
    f.guidanceState = session.guidanceState;
    f.guidanceText = session.guidanceText;
    f.messages = messages.lines();
    f.lastFailure = session.lastFailure;
    // trace may be null; the report then has no frame lines and gives their number as 0.
    if (trace) f.frames = trace->lines();
    return f;
}

QString SupportReportText(const SupportFacts& f) {
    QString out = QStringLiteral("Velmora USB LINK support report\n");
    out += QStringLiteral("Version: %1\n\nAdaptors (the one in use marked *):\n").arg(f.version);
    if (f.adaptors.isEmpty()) out += QStringLiteral("    none\n");
    for (const QString& a : f.adaptors) AppendIndented(out, a);
    out += QStringLiteral("Adaptor state: %1\n\nESC:\n").arg(f.adaptorState);
    AppendIndented(out, QStringLiteral("connected: %1").arg(f.escConnected ? "yes" : "no"));
    AppendIndented(out, QStringLiteral("product title: %1").arg(f.productTitle));
    AppendIndented(out, QStringLiteral("controller: %1").arg(f.controllerName));
    AppendIndented(out, QStringLiteral("firmware version: %1").arg(f.firmwareVersion));
    out += QStringLiteral("\nGuidance: %1\n").arg(f.guidanceState);
    AppendIndented(out, f.guidanceText);
    out += QStringLiteral("\nLast messages shown (oldest first):\n");
    if (f.messages.isEmpty()) out += QStringLiteral("    none\n");
    for (const QString& m : f.messages) AppendIndented(out, m);
    // Where the failure shown above happened, which its words do not say.
    if (!f.lastFailure.isEmpty()) {
        out += QStringLiteral("\nLast upgrade failure, with what was being done:\n");
        AppendIndented(out, f.lastFailure);
    }
    out += QStringLiteral("\nLink frames (the last %1; image bytes hidden as **):\n")
               .arg(f.frames.size());
    // Frames start at the left margin, unlike the indented messages, which is what tells the two
    // apart.
    for (const QString& line : f.frames) out += line + QLatin1Char('\n');
    out += QStringLiteral("End of report\n");
    return out;
}

QString DefaultSupportReportPath(const QDateTime& now) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be named by the system without existing on disk, so the home
    // folder stands in for it in both cases.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    // The time runs from year to second, so the names sort by age; two reports within the same
    // second get the same suggestion.
    return QDir(folder).filePath(QStringLiteral("velmora-support-%1.txt")
                                     .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

}  // namespace velmora

// ---- the window's menu item -------------------------------------------------------------------

namespace velmora {

void MainWindow::saveSupportReport() {
    if (!attached()) return;
    const QString suggested = DefaultSupportReportPath(QDateTime::currentDateTime());
    const QString path = hooks_.supportReportFile
                             ? hooks_.supportReportFile(suggested)
                             : QFileDialog::getSaveFileName(
                                   this, PlainCaption(saveSupportReportItem_->text()), suggested,
                                   QStringLiteral("Text files (*.txt);;All files (*)"));
    // Only the path is sent here; an empty one means the user cancelled.
    if (!path.isEmpty()) tell([path](MainController& c) { c.saveSupportReport(path); });
}

void MainWindow::writeSupportReport(const QString& path, const SupportReportFacts& facts) {
    // The text is complete before the result is shown. showMessageBox() notes its own message too,
    // so that message can appear in the next report but not in this one.
    const QString text =
        SupportReportText(GatherSupportFacts(facts, recentFrames_.get(), recentMessages_));
    // An empty error string means the file was written; otherwise the string is shown as the
    // reason.
    const QString error = WriteFileAtomically(path, text.toUtf8());
    showMessageBox(error.isEmpty()
                       ? QString(facts_.texts.supportSaved).arg(QDir::toNativeSeparators(path))
                       : QString(facts_.texts.supportFailed).arg(error),
                   windowTitle());
}

}  // namespace velmora
