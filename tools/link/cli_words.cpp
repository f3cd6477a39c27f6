#include "cli_words.h"

#include <QDir>

#include "core/failure_text.h"

namespace velmora {

CliWords::CliWords(const Arguments& args) {
    // A failure names the command that runs it again, with what this run was told to use.
    if (!args.adaptor.isEmpty())
        adaptorOption_ = QStringLiteral(" --adaptor ") + ShellWord(args.adaptor);
    options_ = adaptorOption_;
    if (!args.db.isEmpty()) options_ += QStringLiteral(" --db ") + ShellWord(args.db);
    if (args.noBackup) options_ += QStringLiteral(" --no-backup");
}

QString CliWords::backupSaved(const LangTable& lang, const QString& path) const {
    return lang
        .text(QStringLiteral("backup_saved_cli"),
              QStringLiteral("The settings from before were saved as %1; restore "
                             "them with: velmora-link settings load %1%2"))
        .arg(QDir::toNativeSeparators(path), adaptorOption_);
}

QString CliWords::backupStopAdvice(const LangTable& lang) const {
    return lang.text(QStringLiteral("backup_failed_stop"),
                     QStringLiteral("Nothing was written to the ESC; to go on "
                                    "without saving them, add --no-backup."));
}

QString CliWords::retryCommand(const QString& target, bool throughInterim) const {
    // What is left of the way is what a second run writes: through an interim version it has to
    // be agreed to again.
    QString retry = QStringLiteral("velmora-link upgrade ") + ShellWord(target) + options_;
    if (throughInterim) retry += QStringLiteral(" --interim yes");
    return retry;
}

QString CliWords::upgradeAgain(const LangTable& lang, const QString& fix, const QString&,
                               const QString& retry) const {
    return lang.text(QStringLiteral("upgrade_again_cli"), QStringLiteral("%1, then run: %2"))
        .arg(fix, retry);
}

}  // namespace velmora
