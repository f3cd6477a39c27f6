#pragma once
// A benchmark runs with a home of its own, and so does every program it starts: the simulated
// ESCs' settings backups must never trim or replace the user's own. The folders live as long as
// the object; create it first thing in main().

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

class PrivateHome {
public:
    static constexpr char kRuntimeMark[] = "VELMORA_BENCH_RUNTIME_DIR";

    PrivateHome() : dir_(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX")) {
        if (!dir_.isValid()) return;
        // QTemporaryDir makes its folder for this user alone (0700), as XDG_RUNTIME_DIR must be.
        const struct {
            const char* variable;
            const char* folder;
        } folders[] = {{"HOME", "home"},
                       {"XDG_DATA_HOME", "data"},
                       {"XDG_CONFIG_HOME", "config"},
                       {"XDG_CACHE_HOME", "cache"},
                       {"XDG_STATE_HOME", "state"},
                       {"XDG_RUNTIME_DIR", nullptr}};
        for (const auto& f : folders) {
            const QString path =
                f.folder ? dir_.filePath(QString::fromLatin1(f.folder)) : dir_.path();
            if (f.folder && !QDir().mkpath(path)) return;
            qputenv(f.variable, QFile::encodeName(path));
        }
        // Tells the children that the runtime folder they inherit is this private one.
        qputenv(kRuntimeMark, QFile::encodeName(dir_.path()));
        ok_ = true;
    }
    // Whether this process runs in the private folders of a benchmark that started it.
    static bool Inherited() {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && runtime == qgetenv(kRuntimeMark);
    }
    // False (and told on stderr) when the folders could not be made: the benchmark must not run.
    bool ok() const {
        if (!ok_) std::fprintf(stderr, "no private home for the benchmark\n");
        return ok_;
    }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};
