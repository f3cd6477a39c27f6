// velmora-fwpack: builds firmware databases for the tool, its tests and demos.
//
//   velmora-fwpack create DB.db3 [--dbversion NAME]
//   velmora-fwpack add DB.db3 --title T --controller C --version V --name VERSION-NAME
//                             --image1 FILE --image2 FILE
//
// Image files are binary, or hex text (LF or CR LF line ends) when the name ends in ".hex".
// Exit codes: 0 done, 1 failed, 2 usage error.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <map>
#include <optional>
#include <span>

#include "base/output_signals.h"
#include "firmware/database_writer.h"
#include "firmware/hex.h"
#include "firmware/package.h"

namespace {

using velmora::AddRelease;
using velmora::BuildPackage;
using velmora::BytesToHexLines;
using velmora::CreateFirmwareDatabase;
using velmora::HexToBytes;
using velmora::ReleaseSpec;
using velmora::RemoveCrLf;

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

constexpr char kUsageText[] =
    "usage: velmora-fwpack create DB.db3 [--dbversion NAME]\n"
    "       velmora-fwpack add DB.db3 --title T --controller C --version V --name VERSION-NAME\n"
    "                                 --image1 FILE --image2 FILE\n"
    "Image files are binary, or hex text when the name ends in .hex.\n";

int usage(const QString& problem) {
    if (!problem.isEmpty()) std::fprintf(stderr, "velmora-fwpack: %s\n", qPrintable(problem));
    std::fputs(kUsageText, stderr);
    return kUsage;
}

int failed(const QString& reason) {
    std::fprintf(stderr, "velmora-fwpack: %s\n", qPrintable(reason));
    return kFailed;
}

// "--key value" pairs; nullopt (with the problem) on an unknown, repeated or valueless option.
std::optional<std::map<QString, QString>> parseOptions(const QStringList& args,
                                                       const QStringList& known, QString* problem) {
    std::map<QString, QString> options;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        const QString& key = args[i];
        if (!known.contains(key)) {
            *problem = QStringLiteral("unknown argument %1").arg(key);
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *problem = QStringLiteral("%1 needs a value").arg(key);
            return std::nullopt;
        }
        if (options.count(key) != 0) {
            *problem = QStringLiteral("%1 given twice").arg(key);
            return std::nullopt;
        }
        options[key] = args[i + 1];
    }
    return options;
}

// Hex text with CR LF line ends. Files written on this platform end their lines with LF alone; the
// decoder drops only CR LF pairs, so a bare LF would make the image unreadable.
QByteArray WithCrLf(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    for (const char c : text) {
        if (c == '\n' && (out.isEmpty() || out.back() != '\r')) out.append('\r');
        out.append(c);
    }
    return out;
}

// The image as the package stores it: hex text with CR LF line ends, or a binary file turned
// into it.
std::optional<QByteArray> readImageText(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    QByteArray text;
    if (path.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive)) {
        text = WithCrLf(content);
    } else {
        if (content.isEmpty()) {
            *problem = QStringLiteral("%1 is empty").arg(path);
            return std::nullopt;
        }
        text = BytesToHexLines(content);
    }
    // Refuse what the tool would reject later ("HtoD Error."), so no unusable release is stored.
    const QByteArray compact = RemoveCrLf(text);
    QByteArray scratch(compact.size() / 2, '\0');
    if (HexToBytes(compact, std::span(reinterpret_cast<uint8_t*>(scratch.data()),
                                      static_cast<size_t>(scratch.size()))) <= 0) {
        *problem =
            QStringLiteral("%1 is not hex text (digit pairs, LF or CR LF line breaks)").arg(path);
        return std::nullopt;
    }
    return text;
}

int create(const QStringList& args) {
    if (args.isEmpty()) return usage(QStringLiteral("create needs a database file"));
    QString problem;
    const auto options = parseOptions(args.mid(1), {QStringLiteral("--dbversion")}, &problem);
    if (!options) return usage(problem);
    const auto version = options->find(QStringLiteral("--dbversion"));
    const auto created =
        CreateFirmwareDatabase(args[0], version != options->end() ? version->second : QString());
    return created ? kOk : failed(created.error().text);
}

int add(const QStringList& args) {
    if (args.isEmpty()) return usage(QStringLiteral("add needs a database file"));
    const QStringList required = {QStringLiteral("--title"),   QStringLiteral("--controller"),
                                  QStringLiteral("--version"), QStringLiteral("--name"),
                                  QStringLiteral("--image1"),  QStringLiteral("--image2")};
    QString problem;
    const auto options = parseOptions(args.mid(1), required, &problem);
    if (!options) return usage(problem);
    for (const QString& key : required) {
        if (options->count(key) == 0) return usage(QStringLiteral("add needs %1").arg(key));
    }
    // A release without these could never be listed or fetched.
    for (const char* key : {"--title", "--controller", "--name"}) {
        if (options->at(QLatin1String(key)).isEmpty()) {
            return usage(QStringLiteral("%1 must not be empty").arg(QLatin1String(key)));
        }
    }
    const auto image1 = readImageText(options->at(QStringLiteral("--image1")), &problem);
    if (!image1) return failed(problem);
    const auto image2 = readImageText(options->at(QStringLiteral("--image2")), &problem);
    if (!image2) return failed(problem);

    ReleaseSpec release;
    release.productTitle = options->at(QStringLiteral("--title"));
    release.controllerName = options->at(QStringLiteral("--controller"));
    release.versionText = options->at(QStringLiteral("--version"));
    release.versionName = options->at(QStringLiteral("--name"));
    auto package = BuildPackage(*image1, *image2, release.versionText);
    if (!package) return failed(package.error().text);
    release.package = std::move(*package);
    const auto added = AddRelease(args[0], release);
    return added ? kOk : failed(added.error().text);
}

}  // namespace

int main(int argc, char** argv) {
    velmora::KeepRunningOnFailedOutput();
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty()) return usage(QString());
    const QString command = args.takeFirst();
    if (command == QLatin1String("create")) return create(args);
    if (command == QLatin1String("add")) return add(args);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    return usage(QStringLiteral("unknown command %1").arg(command));
}
