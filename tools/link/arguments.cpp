/*
 * Sorts the words of a command line into options, operands and at most one error text. Qt's parser
 * sees the exact option words as they are; other words with a leading dash go in marked and come
 * out unmarked, as an operand or as the error. Nothing is printed and the program is not ended
 * here: problems are returned in the error field, and values stay plain text, so whether --interim
 * holds yes or no is not checked.
 */
#include "arguments.h"

#include <QCommandLineParser>

namespace velmora {

namespace {

const char kUsage[] =
    "usage: velmora-link [--adaptor PATH]... [--all-adaptors] [--trace FILE] [--json] COMMAND\n"
    "       velmora-link --version\n"
    "  --adaptor PATH   use this adaptor: a hidraw node (/dev/hidraw2) or unix:SOCKET;\n"
    "                   given again, each adaptor named (probe, info, settings, settings\n"
    "                   set/load, defaults, upgrade run on all of them at once)\n"
    "  --all-adaptors   every adaptor present, as if each were named with --adaptor\n"
    "  --trace FILE     write every report sent and received to FILE\n"
    "  --no-backup      defaults, upgrade: do not save the settings first\n"
    "  --dry-run        settings set/load, defaults: print what would change, write nothing\n"
    "  --json           print the result, or the error with its code, as JSON (always English)\n"
    "  velmora-link COMMAND --help prints the usage of one command.\n"
    "exit status:\n"
    "  0 done, 1 failed, 2 usage error, 3 firmware written but not confirmed,\n"
    "  4 no adaptor found, 5 no ESC answers, 6 refused by the upgrade rules,\n"
    "  130 a write to the ESC stopped by a second Ctrl-C\n"
    "  With several adaptors: 0 when all succeeded, else the most serious of their codes,\n"
    "  in the order 1, 3, 6, 5, 4.\n"
    "commands:\n"
    "  adaptors                              the adaptors present and whether they can be opened\n"
    "  probe                                 whether the ESC answers (exit 0 when it does)\n"
    "  info                                  identity of the attached ESC\n"
    "  settings                              read the seven settings\n"
    "  settings set NAME=VALUE ...           change settings and apply them\n"
    "  settings save FILE                    save the settings as JSON\n"
    "  settings load FILE                    apply settings saved before\n"
    "  defaults [--no-backup] [--dry-run]    restore the factory settings\n"
    "  firmware list [--db FILE]             versions offered for the attached ESC\n"
    "  firmware verify --db FILE --title T --controller C VERSION-NAME\n"
    "  upgrade VERSION-NAME [--db FILE] [--interim yes|no] [--no-backup]\n"
    "  db FILE                               summary of a firmware database\n"
    "  trace show FILE                       a frame trace (or a support report) as frames\n";

// Only these exact words are options. Any other word is the command's, even with dashes: a file
// "-x.json" or a version "-1" is an operand, and "--colour" an unknown option named as typed. The
// parser would read "-x.json" as short options and take "--adaptor=X" or "--"; such words pass it
// behind a mark that no argument of a process can hold (argv strings end at NUL).
const QChar kOperandMark = QChar(u'\0');

// Takes off one leading mark. Words that were never marked come back unchanged, so it can be
// applied to values and operands alike.
QString Unmarked(QString word) {
    if (word.startsWith(kOperandMark)) word.remove(0, 1);
    return word;
}

}  // namespace

QString UsageText() { return QString::fromLatin1(kUsage); }

Arguments ParseArguments(const QStringList& args) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption noBackup(QStringLiteral("no-backup"), QString());
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    // The third argument, the value's name, is what makes an option take a value; those without it
    // are plain switches.
    const QCommandLineOption adaptor(QStringLiteral("adaptor"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption allAdaptors(QStringLiteral("all-adaptors"), QString());
    const QCommandLineOption trace(QStringLiteral("trace"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption title(QStringLiteral("title"), QString(), QStringLiteral("T"));
    const QCommandLineOption controller(QStringLiteral("controller"), QString(),
                                        QStringLiteral("C"));
    const QCommandLineOption interim(QStringLiteral("interim"), QString(),
                                     QStringLiteral("yes|no"));
    // The parser and the list of exact words are both built from this list, so an option left out
    // of it would be treated as unknown.
    const QList<QCommandLineOption> options{help,    json,    noBackup,    dryRun,
                                            version, adaptor, allAdaptors, trace,
                                            db,      title,   controller,  interim};

    QStringList optionWords;
    for (const QCommandLineOption& option : options) {
        // One letter gets one dash, a longer name two: "h" and "help" become "-h" and "--help".
        for (const QString& name : option.names())
            optionWords << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
    // The parser takes the first word for the program's name and skips it.
    QStringList marked{QStringLiteral("velmora-link")};
    // In "settings load -x.json" the last word is no option word, so it is marked, passes the
    // parser as an operand and ends up in words as "-x.json". "--adaptor=X" is marked too, since
    // only "--adaptor" matches exactly, and is later reported as unknown.
    for (const QString& word : args) {
        marked << (word.startsWith(QLatin1Char('-')) && !optionWords.contains(word)
                       ? kOperandMark + word
                       : word);
    }

    QCommandLineParser parser;
    parser.addOptions(options);
    // Every word the parser takes for an option is one of ours, so the only failure left is a value
    // missing after the last word.
    const bool complete = parser.parse(marked);

    Arguments a;
    a.help = parser.isSet(help);
    a.json = parser.isSet(json);
    a.noBackup = parser.isSet(noBackup);
    a.dryRun = parser.isSet(dryRun);
    a.version = parser.isSet(version);
    // Adaptors keep the order given, and a repeated one is not dropped here.
    for (const QString& value : parser.values(adaptor)) a.adaptors << Unmarked(value);
    // The single field is filled only when exactly one adaptor was named; with none or several it
    // keeps its default, and adaptors tells the two apart.
    if (a.adaptors.size() == 1) a.adaptor = a.adaptors.first();
    a.allAdaptors = parser.isSet(allAdaptors);
    // value() gives the last one when an option is repeated: "--db a --db b" means b. An option
    // not given yields an empty text.
    a.trace = Unmarked(parser.value(trace));
    a.db = Unmarked(parser.value(db));
    a.title = Unmarked(parser.value(title));
    a.controller = Unmarked(parser.value(controller));
    a.interim = Unmarked(parser.value(interim));
    for (const QString& word : parser.positionalArguments()) {
        const QString operand = Unmarked(word);
        // The last unknown option is the one named, as a missing value is (it can only be last).
        if (operand.startsWith(QLatin1String("--"))) {
            // Two dashes make an unknown option, while one dash is an operand, so a version "-1"
            // gets through. A later unknown option overwrites an earlier one.
            a.error = QStringLiteral("unknown option ") + operand;
        } else {
            a.words << operand;
        }
    }
    // Set last so that it wins over an unknown option: "info --colour --db" reports "--db needs a
    // value". args cannot be empty here, because the parse fails only on an option word that came
    // last.
    if (!complete) a.error = args.last() + QStringLiteral(" needs a value");
    return a;
}

}  // namespace velmora
