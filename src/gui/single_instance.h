#pragma once
// One instance per user. The first instance listens on a local socket in the user's own runtime
// folder; a later start connects to it, asks it to bring its window to the front and ends. A lock
// file in the same folder makes "look for a running instance, else become it" one step, so two
// starts at the same moment end with exactly one instance.

#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QObject;

namespace velmora {

class SingleInstance {
public:
    // Looks for a running instance named after title. Needs no application object. dir is the
    // folder for the socket and the lock; empty means MeetingFolder(). Takes about 3 s at most.
    explicit SingleInstance(const QString& title, const QString& dir = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Another instance runs and has been asked to show its window.
    bool alreadyRunning() const { return alreadyRunning_; }

    // First instance: from now on answers later starts by calling onWake on the user-interface
    // thread. Needs the application object.
    void listen(std::function<void()> onWake);
    // The same, once window has had its first paint (or kListenFallbackMs after this call if it has
    // none by then), so the socket costs the first picture nothing. The lock that makes this start
    // the instance stays held until then: a start in between waits for it or ends.
    void listenAfterFirstPaint(QObject* window, std::function<void()> onWake);
    bool listening() const;

    static constexpr int kListenFallbackMs = 1000;

    const QString& socketPath() const { return socketPath_; }

    // "Velmora Gearloft" -> "velmora-gearloft": the file names of the socket and the lock.
    static QString BaseName(const QString& title);

    // The folder where instances meet: the runtime folder when it is private to this user,
    // otherwise a private folder under the home folder (made when missing). Empty only when
    // neither can be had.
    static QString MeetingFolder();
    // Whether path is a real folder (not a symlink) owned by this user that nobody else may enter.
    static bool IsPrivateFolder(const QString& path);

private:
    class Lock;

    QString socketPath_;
    std::unique_ptr<Lock> lock_;  // held from the look-up until listening
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QObject> paintWatch_;  // until listenAfterFirstPaint has listened
    std::function<void()> onWake_;
    bool alreadyRunning_ = false;
};

}  // namespace velmora
