#include "gui/support_report.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include "base/file_io.h"
#include "core/main_controller.h"
#include "gui/main_window.h"
#include "link/trace.h"

namespace velmora {

namespace {

QString GuidanceName(Guidance g) {
    switch (g) {
        case Guidance::NoAdaptor:
            return QStringLiteral("no adaptor");
        case Guidance::CannotOpen:
            return QStringLiteral("adaptor cannot be opened");
        case Guidance::InUse:
            return QStringLiteral("adaptor in use");
        case Guidance::NoEsc:
            return QStringLiteral("no ESC answering");
        case Guidance::Unsupported:
            return QStringLiteral("ESC not in the database");
        case Guidance::Ready:
            return QStringLiteral("ready");
        case Guidance::Working:
            return QStringLiteral("writing to the ESC");
    }
    return {};
}

QString AdaptorStateText(const AdaptorAccess& adaptor) {
    switch (adaptor.status()) {
        case AdaptorStatus::NoAdaptor:
            return QStringLiteral("no adaptor");
        case AdaptorStatus::CannotOpen:
            return QStringLiteral("cannot be opened by this user");
        case AdaptorStatus::InUse:
            return QStringLiteral("in use by another program (%1)").arg(adaptor.heldBy());
        case AdaptorStatus::Open:
            return QStringLiteral("open");
    }
    return {};
}

// Every line indented: whatever a message says, it never reads as a trace line.
void AppendIndented(QString& out, const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += QStringLiteral("    ") + line + QLatin1Char('\n');
}

void Retry(MainController& controller, std::shared_ptr<const FrameTrace> trace,
           const RecentMessages& messages, SupportReportUi ui, uint32_t waited,
           bool supervisorWasOn) {
    AppState& state = controller.state();
    MainView& view = controller.view();
    if (state.linkSession || state.pollBusy) {
        if (waited >= kSupportReportWaitMs) {
            if (supervisorWasOn) view.setSupervisorTimer(true);
            ui.tell(controller.lang().text(
                QStringLiteral("support_busy"),
                QStringLiteral("The link is busy. Save the support report when the transfer has "
                               "finished.")));
            return;
        }
        // No new pass starts while we wait, so the one running is the last before the dialog.
        if (view.supervisorTimerEnabled()) {
            supervisorWasOn = true;
            view.setSupervisorTimer(false);
        }
        QPointer<QWidget> window(ui.window);
        controller.clock().post(kSupportReportRetryMs, [&controller, trace, &messages, ui, waited,
                                                        supervisorWasOn, window] {
            if (!window) return;
            Retry(controller, trace, messages, ui, waited + kSupportReportRetryMs, supervisorWasOn);
        });
        return;
    }
    const QString path = ui.chooseFile(DefaultSupportReportPath(QDateTime::currentDateTime()));
    // The facts are taken after the dialog: the report says how things are when it is written.
    QString error;
    if (!path.isEmpty()) {
        const QString text =
            SupportReportText(GatherSupportFacts(controller, trace.get(), messages));
        error = WriteFileAtomically(path, text.toUtf8());
    }
    if (supervisorWasOn) view.setSupervisorTimer(true);
    if (path.isEmpty()) return;
    if (error.isEmpty()) {
        ui.tell(controller.lang()
                    .text(QStringLiteral("support_saved"),
                          QStringLiteral("Support report saved as %1. Attach this file to your "
                                         "message; it holds the recent link frames (without "
                                         "firmware), the adaptors, the ESC's identity and the "
                                         "last messages."))
                    .arg(QDir::toNativeSeparators(path)));
    } else {
        ui.tell(controller.lang()
                    .text(QStringLiteral("support_failed"),
                          QStringLiteral("The support report was not saved: %1"))
                    .arg(error));
    }
}

}  // namespace

void RecentMessages::note(MessageKind kind, const QString& text) {
    if (text.isEmpty()) return;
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
        out << QStringLiteral("%1: %2").arg(QLatin1String(label), text);
    }
    return out;
}

SupportFacts GatherSupportFacts(MainController& controller, const FrameTrace* trace,
                                const RecentMessages& messages) {
    SupportFacts f;
    f.version = QStringLiteral(VELMORA_VERSION);
    const AdaptorAccess& adaptor = controller.adaptor();
    const QStringList listed = adaptor.listTexts();
    for (int i = 0; i < listed.size(); ++i)
        f.adaptors << (i == adaptor.selectedIndex() ? QStringLiteral("* ") : QStringLiteral("  ")) +
                          listed[i];
    f.adaptorState = AdaptorStateText(adaptor);
    const AppState& s = controller.state();
    f.productTitle = s.productTitle;
    f.controllerName = s.controllerName;
    f.firmwareVersion = s.firmwareVersion;
    f.escConnected = s.escConnected;
    const GuidanceFacts facts = controller.guidanceFacts();
    const Guidance g = GuidanceFor(facts);
    f.guidanceState = GuidanceName(g);
    f.guidanceText = GuidanceText(controller.lang(), g, facts);
    f.messages = messages.lines();
    if (const auto& failure = controller.session().lastUpgradeFailure())
        f.lastFailure = failure->detail();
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
    for (const QString& line : f.frames) out += line + QLatin1Char('\n');
    out += QStringLiteral("End of report\n");
    return out;
}

QString DefaultSupportReportPath(const QDateTime& now) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("velmora-support-%1.txt")
                                     .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

void SaveSupportReport(MainController& controller, std::shared_ptr<const FrameTrace> trace,
                       const RecentMessages& messages, SupportReportUi ui) {
    Retry(controller, std::move(trace), messages, std::move(ui), 0, false);
}

}  // namespace velmora

// ---- the window's menu item -------------------------------------------------------------------

namespace velmora {

void MainWindow::saveSupportReport() {
    if (!controller_) return;
    SupportReportUi ui;
    ui.window = this;
    ui.chooseFile = [this](const QString& suggested) {
        if (hooks_.supportReportFile) return hooks_.supportReportFile(suggested);
        return QFileDialog::getSaveFileName(this, PlainCaption(saveSupportReportItem_->text()),
                                            suggested,
                                            QStringLiteral("Text files (*.txt);;All files (*)"));
    };
    ui.tell = [this](const QString& text) { showMessageBox(text, caption()); };
    SaveSupportReport(*controller_, recentFrames_, recentMessages_, std::move(ui));
}

}  // namespace velmora
