#pragma once
// The parts of the session's texts that name the command line's own commands: the command that
// runs an upgrade again (with the options this run was given), --no-backup, settings load.

#include "arguments.h"
#include "core/face_words.h"

namespace velmora {

class CliWords final : public FaceWords {
public:
    explicit CliWords(const Arguments& args);
    // The common words: both folders the search looks in.
    QString unsupported(const LangTable&, const GuidanceFacts&) const override { return {}; }
    QString backupSaved(const LangTable& lang, const QString& path) const override;
    QString backupStopAdvice(const LangTable& lang) const override;
    QString retryCommand(const QString& target, bool throughInterim) const override;
    QString upgradeAgain(const LangTable& lang, const QString& fix, const QString& target,
                         const QString& retry) const override;

private:
    // The options a second run needs as well (--adaptor, --db, --no-backup), each word already
    // quoted for a shell and preceded by a blank.
    QString options_;
    // The adaptor named, as an option: a settings file restores the ESC it was saved from.
    QString adaptorOption_;
};

}  // namespace velmora
