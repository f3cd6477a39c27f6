#pragma once
// The command line of velmora-link: its options, wherever they stand, and the command's words.

#include <QString>
#include <QStringList>

namespace velmora {

struct Arguments {
    QStringList words{};  // the command, its sub-command and operands, in order
    // adaptor: the one adaptor named, empty when none or several are; adaptors: every --adaptor,
    // in order.
    QString adaptor{}, trace{}, db{}, title{}, controller{}, interim{};
    QStringList adaptors{};
    bool allAdaptors = false;  // --all-adaptors: every adaptor present
    bool json = false;
    bool noBackup = false;
    bool dryRun = false;  // print what would change, write nothing
    bool help = false;
    bool version = false;
    QString error{};  // why the line cannot be run, or empty
};

// args excludes the program name.
Arguments ParseArguments(const QStringList& args);

// What --help prints, and what follows a usage error.
QString UsageText();

}  // namespace velmora
