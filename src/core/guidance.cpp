/*
 * Reduces what is known of the adaptor, the ESC and the database to one guidance state, then words
 * that state for the user. GuidanceFor picks the state and GuidanceText fills its sentence from
 * the same facts, so both should be given the same GuidanceFacts. The notices are longer texts for
 * an adaptor that was found but cannot be opened. UpgradeFailureWritten serves the failure texts
 * instead, telling whether a failed step left image data on the ESC.
 */
#include "core/guidance.h"

#include <QDir>

#include "core/face_words.h"

namespace velmora {

// Checks from the adaptor outwards, and the first obstacle wins: with NoAdaptor, escIdentified and
// listed are not looked at, even if they still hold values from an earlier connection.
Guidance GuidanceFor(const GuidanceFacts& facts) {
    switch (facts.adaptor) {
        case AdaptorStatus::NoAdaptor:
            return Guidance::NoAdaptor;
        case AdaptorStatus::CannotOpen:
            return Guidance::CannotOpen;
        case AdaptorStatus::InUse:
            return Guidance::InUse;
        case AdaptorStatus::Open:
            break;
    }
    // Reached only with the adaptor open. An identified ESC that is not listed gives Unsupported,
    // so that state has identity texts to show.
    if (!facts.escIdentified) return Guidance::NoEsc;
    return facts.listed ? Guidance::Ready : Guidance::Unsupported;
}

QString GuidanceText(const LangTable& lang, Guidance state, const GuidanceFacts& facts) {
    switch (state) {
        case Guidance::NoAdaptor:
            return lang.text(QStringLiteral("guide_no_adaptor"),
                             QStringLiteral("No USB Link Adaptor found \u2014 plug it in"));
        case Guidance::CannotOpen:
            // CannotOpen has two reasons with different remedies. A non-empty openProblem means
            // the lock file is in the way; otherwise the user lacks permission and needs the udev
            // rule.
            if (!facts.openProblem.isEmpty()) {
                return lang
                    .text(QStringLiteral("guide_lock_file"),
                          QStringLiteral("The adaptor's lock file is in the way: %1 \u2014 "
                                         "remove it, then try again"))
                    .arg(facts.openProblem);
            }
            return lang.text(QStringLiteral("guide_cannot_open"),
                             QStringLiteral("Adaptor found but this user may not open it \u2014 "
                                            "install the udev rule, see Help"));
        case Guidance::InUse:
            // One pass of arg(): a % in the holder's name is not read as a placeholder.
            return lang
                .text(QStringLiteral("guide_in_use"),
                      QStringLiteral("Adaptor in use by another program (%1) \u2014 "
                                     "wait until it has finished, then try again"))
                .arg(facts.heldBy);
        case Guidance::NoEsc:
            return lang.text(QStringLiteral("guide_no_esc"),
                             QStringLiteral("Adaptor ready, no ESC answering \u2014 connect and "
                                            "power the ESC"));
        case Guidance::Unsupported:
            // A database the user chose is named as the one that lists nothing, and the advice on
            // folders is skipped. All four values go into one arg() call, so a % in a path or an
            // ESC's name is not taken for a placeholder.
            if (!facts.chosenDatabase.isEmpty()) {
                return lang
                    .text(QStringLiteral("guide_db_lists_nothing"),
                          QStringLiteral("ESC %1 (%2, %3) answers, but %4 lists no firmware "
                                         "for it"))
                    .arg(facts.controllerName, facts.productTitle, facts.firmwareVersion,
                         QDir::toNativeSeparators(facts.chosenDatabase));
            }
            // The face is asked first, and the common sentence with both folders is used only when
            // it returns nothing.
            if (const QString own = facts.face->unsupported(lang, facts); !own.isEmpty())
                return own;
            // A translation that still names one folder (%4 only) simply leaves the second out.
            return lang
                .text(QStringLiteral("guide_unsupported"),
                      QStringLiteral("ESC %1 (%2, %3) answers, but no firmware database "
                                     "lists it \u2014 put the vendor's .db3 file in %4 "
                                     "or %5"))
                .arg(facts.controllerName, facts.productTitle, facts.firmwareVersion,
                     QDir::toNativeSeparators(facts.databaseFolder),
                     QDir::toNativeSeparators(facts.userDatabaseFolder));
        case Guidance::Ready:
        case Guidance::Working:  // said by whoever writes; never derived from the facts
            break;
    }
    // Ready names the ESC it is ready for.
    return lang
        .text(QStringLiteral("guide_ready"), QStringLiteral("Ready \u2014 %1 %2, firmware %3"))
        .arg(facts.productTitle, facts.controllerName, facts.firmwareVersion);
}

// The rule is written through sudo tee because a plain > would be opened by the user's own shell,
// without root's rights. The first command runs over two lines, as a line ending in | continues on
// the next. The rule acts when the device is added, hence the closing advice to plug the adaptor
// in again.
QString CannotOpenNotice(const LangTable& lang) {
    // The commands write the rule the package installs, so they work from any folder; they are
    // commands, not prose, and are never translated.
    static const QString commands = QStringLiteral(
        "echo 'SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"82cd\", "
        "TAG+=\"uaccess\"' |\n"
        "  sudo tee /etc/udev/rules.d/60-velmora-usb-link.rules\n"
        "sudo udevadm control --reload && sudo udevadm trigger");
    return lang.text(QStringLiteral("notice_cannot_open"),
                     QStringLiteral("A USB Link Adaptor was found, but this user may not open it. "
                                    "Install the udev rule with these two commands:")) +
           QStringLiteral("\n\n") + commands + QStringLiteral("\n\n") +
           lang.text(QStringLiteral("notice_replug"),
                     QStringLiteral("Then unplug the adaptor and plug it in again."));
}

// Makes the same split as GuidanceText does for CannotOpen, so the notice and the guidance line
// name the same obstacle when given the same openProblem.
QString AdaptorOpenNotice(const LangTable& lang, const QString& openProblem) {
    if (openProblem.isEmpty()) return CannotOpenNotice(lang);
    // The udev rule would not help here: say what is in the way and where.
    return lang
        .text(QStringLiteral("notice_lock_file"),
              QStringLiteral("A USB Link Adaptor was found, but its lock file cannot be used: "
                             "%1. Remove that file, or have its owner remove it; it is made "
                             "anew when the adaptor is opened."))
        .arg(openProblem);
}

// The acknowledged count is tested first and outweighs the code: any error after one acknowledged
// byte gives Part.
WrittenToEsc UpgradeFailureWritten(const Error& error, int bytesAcknowledged) {
    // Image data reached the ESC once a block was acknowledged, or when a write of it failed.
    if (bytesAcknowledged > 0) return WrittenToEsc::Part;
    // With nothing acknowledged, a failed image write still counts as Part, because some of the
    // block may have arrived. With a count of 0, Image1NotWritten gives Part and EscNotReady gives
    // Nothing.
    switch (error.code) {
        case ErrorCode::Image1NotWritten:
        case ErrorCode::Image2NotWritten:
            return WrittenToEsc::Part;
        default:
            return WrittenToEsc::Nothing;
    }
}

}  // namespace velmora
