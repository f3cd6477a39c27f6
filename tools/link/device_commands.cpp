// adaptors, probe, info: what is attached, and whether and as what the ESC answers.

#include <QFileInfo>
#include <QJsonArray>

#include "commands.h"

namespace velmora {

namespace {

// Answers three questions, each going further into the hardware than the one before. RunAdaptors
// enumerates the HID devices and tries each adaptor by itself, without a session; RunProbe opens
// an adaptor through EscSession and asks whether the ESC answers; RunInfo connects and reads the
// ESC's identity. Each hands Output the same result as JSON and as text, and returns the exit
// code.
const QString kNoAdaptor = QStringLiteral("no USB Link Adaptor found");
const QString kRuleFix = QStringLiteral(
    "install the udev rule 60-velmora-usb-link.rules (see README) and plug the adaptor in again");

bool IsAdaptor(const HidDeviceInfo& d) {
    return d.vendorId == kAdaptorVendorId && d.productId == kAdaptorProductId;
}

// Both empty means that the adaptor can be opened; fix is set only together with why.
struct AdaptorAccessCheck {
    QString why;  // why it cannot be opened, or empty
    QString fix;  // only for what the udev rule mends
};

// Checked out only for a moment: what the window would get.
AdaptorAccessCheck CheckAdaptorAccess(HidBackend& backend, const HidDeviceInfo& d) {
    // The order matters: a null device has to be ruled out before the calls on it, and a holder or
    // another open problem before the access check, so that the udev advice is given only when
    // neither explains the failure.
    std::unique_ptr<HidDevice> device = backend.checkOut(d);
    if (!device) return {QStringLiteral("it is in use by this program already, or has gone"), {}};
    if (QString holder = device->heldBy(); !holder.isEmpty())
        return {QStringLiteral("it is in use by %1").arg(holder), {}};
    if (QString problem = device->openProblem(); !problem.isEmpty())
        return {problem, {}};  // the udev rule would not mend it
    if (device->hasReadWriteAccess()) return {};
    const QString path = QString::fromStdString(d.path);
    const QFileInfo node(path);
    // A node that exists but is, say, readable and not writable is reported as a missing
    // permission. A node that is gone, or whose permissions look sufficient, gets the general
    // wording; both carry the rule as the fix.
    return {node.exists() && !(node.isReadable() && node.isWritable())
                ? QStringLiteral("this user has no permission for %1").arg(path)
                : QStringLiteral("it cannot be opened for reading and writing"),
            kRuleFix};
}

}  // namespace

QJsonObject IdentityJson(const EscModel& esc) {
    return {{"firmwareVersion", esc.firmwareVersion},
            {"controllerName", esc.controllerName},
            {"productTitle", esc.productTitle}};
}

// The dispatch refuses this command for several adaptors, so args.adaptor is either the one path
// to list or empty.
int RunAdaptors(CommandContext& call) {
    std::unique_ptr<HidBackend> backend = MakeAdaptorBackend(call.env, call.args.adaptor, nullptr);
    const AdaptorChoice choice = ChoiceOf(call.args.adaptor);
    QJsonArray list;
    QString text;
    for (const HidDeviceInfo& d : backend->enumerate()) {
        // A path named with --adaptor is still left out when its vendor and product ids are not
        // the adaptor's.
        if (!IsAdaptor(d) || !choice.admits(d.path)) continue;
        const QString path = QString::fromStdString(d.path);
        const AdaptorAccessCheck access = CheckAdaptorAccess(*backend, d);
        QJsonObject o{
            {"path", path}, {"product", AdaptorListText(d)}, {"canOpen", access.why.isEmpty()}};
        // The keys why and fix are absent, not empty, when there is nothing to say.
        if (!access.why.isEmpty()) o["why"] = access.why;
        if (!access.fix.isEmpty()) o["fix"] = access.fix;
        list << o;
        text += path + QStringLiteral("  ") + AdaptorListText(d) + QStringLiteral("  ") +
                (access.why.isEmpty() ? QStringLiteral("can be opened")
                                      : QStringLiteral("cannot be opened: ") + access.why) +
                QLatin1Char('\n');
        if (!access.fix.isEmpty())
            text += QStringLiteral("    fix: ") + access.fix + QLatin1Char('\n');
    }
    if (list.isEmpty()) {
        const QString none =
            call.args.adaptor.isEmpty() ? kNoAdaptor : NoAdaptorAt(call.args.adaptor);
        // A script reads it as any other failure, with its code; a person reads the list.
        if (call.output.form() == OutputForm::Json)
            return call.output.fail(Failure::NoAdaptor, none, QJsonObject{{"adaptors", list}});
        text = PlainText(none) + QLatin1Char('\n');
    }
    call.output.result(QJsonObject{{"adaptors", list}}, text);
    // An adaptor that is present but cannot be opened still gives exit 0; only canOpen tells a
    // script the difference.
    return list.isEmpty() ? kExitNoAdaptor : kExitOk;
}

int RunProbe(CommandContext& call) {
    EscSession s(call);
    if (CliError e = s.openAdaptor(); e.failed()) return call.output.fail(e);
    const bool answered = s.session().probeEsc();
    const QString adaptor =
        s.session().adaptor().listTexts().value(s.session().adaptor().selectedIndex());
    call.output.result(QJsonObject{{"adaptor", adaptor}, {"escAnswered", answered}},
                       adaptor + (answered ? QStringLiteral(": the ESC answers\n")
                                           : QStringLiteral(": the ESC does not answer\n")));
    // Silence from the ESC is a result, printed like an answer and told apart by exit 5; only an
    // adaptor that fails to open goes through fail.
    return answered ? kExitOk : kExitNoEsc;
}

int RunInfo(CommandContext& call) {
    EscSession s(call);
    // s.esc() is read only after this has succeeded.
    if (CliError e = s.connect(EscSession::Read::Identity); e.failed()) return call.output.fail(e);
    call.output.result(IdentityJson(s.esc()), QStringLiteral("Firmware version: %1\n"
                                                             "Controller name:  %2\n"
                                                             "Product title:    %3\n")
                                                  .arg(PlainText(s.esc().firmwareVersion),
                                                       PlainText(s.esc().controllerName),
                                                       PlainText(s.esc().productTitle)));
    return kExitOk;
}

}  // namespace velmora
