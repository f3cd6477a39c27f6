/*
 * Takes an ESC through probing, identification, settings and firmware writes, keeping what it
 * learns in model_ and reporting to observer_. There are two ways in: supervisorPass() probes and,
 * for an ESC that newly answers, reads identity, database, software list and settings in that
 * order; connect() reads the identity and, where asked and possible, the settings, without a
 * software list. Settings exchanges and prepareFirmware() then depend on escReady(), which looks
 * at the listed flag and the identity texts. A firmware write takes a package decoded by
 * prepareFirmware() or fetchRelease(), and its progress comes back through reportWrite().
 */
#include "core/session.h"

#include <QFileInfo>

#include "core/settings_changes.h"
#include "firmware/catalogue.h"

namespace velmora {

namespace {

constexpr int kProbeAttempts = 10;
// Clock ticks from the start of one attempt to the start of the next, so time spent waiting for an
// acknowledgement counts towards the gap. Ten unanswered attempts have nine gaps, at least 1350
// ticks.
constexpr uint32_t kProbeSpacing = 150;

// Drops leading and trailing characters with codes 0 to 32.
void TrimControl(QString& text) {
    // The kept part is the half-open range from begin to end. For " AB\n" begin stops at 1 and end
    // at 3, so mid(1, 2) gives "AB". A text of such characters alone leaves begin equal to end and
    // becomes empty.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    text = text.mid(begin, end - begin);
}

}  // namespace

// The hub is borrowed, so it must outlive the session.
Session::Session(Clock& clock, AdaptorHub& hub, AdaptorChoice choice, QString exeDir,
                 SessionObserver& observer, Prompt& prompt)
    : Session(clock, nullptr, &hub, std::move(choice), std::move(exeDir), observer, prompt) {}

Session::Session(Clock& clock, HidBackend& backend, QString exeDir, SessionObserver& observer,
                 Prompt& prompt)
    : Session(clock, std::make_unique<AdaptorHub>(backend), nullptr, AdaptorChoice::LastListed(),
              std::move(exeDir), observer, prompt) {}

// The other two constructors each pass exactly one of ownHub and hub. Members are initialised in
// the order of their declaration, so ownHub_ must be declared before adaptor_, which may
// dereference it, and adaptor_ before link_.
Session::Session(Clock& clock, std::unique_ptr<AdaptorHub> ownHub, AdaptorHub* hub,
                 AdaptorChoice choice, QString exeDir, SessionObserver& observer, Prompt& prompt)
    : clock_(clock),
      exeDir_(std::move(exeDir)),
      userDatabaseFolder_(UserDatabaseFolder()),
      observer_(observer),
      prompt_(prompt),
      ownHub_(std::move(ownHub)),
      adaptor_(hub ? *hub : *ownHub_, std::move(choice), clock),
      link_(adaptor_, clock, observer),
      backupFolder_(DefaultSettingsBackupFolder()) {
    // The notices wait for an exchange; a face with passes of its own adds those (ownerBusy).
    adaptor_.ownerBusy = [this] { return link_.held(); };
}

// The title is preset but the controller name is empty, so escReady() stays false until an
// identity has been read.
void Session::startAfresh() {
    model_.productTitle = QStringLiteral("AIRPLANE");
    model_.controllerName.clear();
    model_.firmwareVersion.clear();
    link_.noteEscLost();
}

void Session::forgetEsc() {
    model_.productTitle.clear();
    model_.controllerName.clear();
    model_.firmwareVersion.clear();
    model_.settingsRead = false;
    model_.listed = false;
    link_.noteEscLost();
}

bool Session::probeEsc() {
    uint32_t attemptStart = 0;
    for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
        if (attempt > 1) waitUntilElapsed(clock_, attemptStart, kProbeSpacing);
        attemptStart = clock_.ticks();
        // A command that cannot be sent ends the probe at once; a missing or unexpected
        // acknowledgement only uses up one attempt.
        if (!link_.SendCommand(LinkCode::CMD_CONNECT)) return false;
        if (link_.ProbeAck(LinkCode::ACK_CONNECT) == kAckExpected) return true;
    }
    return false;
}

// True means that the ESC answered and was either known already or has just been read completely.
// It does not promise escReady(): an ESC with no software on offer gives false on the pass that
// identifies it, stays connected, and gives true on the next pass without being read again.
bool Session::supervisorPass() {
    bool done = false;
    if (!probeEsc()) {
        link_.noteEscLost();
    } else if (!link_.escConnected()) {
        done = identifyFresh();
    } else {
        done = true;  // still there; nothing to read
    }
    // Runs on every pass that ends without a connected ESC, so the observer can be told of the
    // loss repeatedly and must cope with that.
    if (!done && !link_.escConnected()) disconnect();
    return done;
}

// The order matters: the database search needs the product title, the software list needs the
// database path and both names, and readSettings() refuses until listed is set.
bool Session::identifyFresh() {
    const LinkHold held = link_.hold();
    if (!readIdentity()) return false;
    link_.noteEscAnswers();
    loadFirmwareDatabase();
    loadSoftwareList();
    if (model_.offered.isEmpty()) return false;  // unsupported: stays identified, not ready
    model_.listed = true;
    observer_.escListed();
    // Cleared so that a read that fails cannot leave the settings of an earlier ESC in the block.
    model_.settingsBlock.fill(0);
    if (!readSettings()) {
        link_.noteEscLost();
        observer_.settingsLost();
        return false;
    }
    model_.settingsRead = true;
    return true;
}

// Drops the flags but leaves the identity texts in model_. Clearing listed is enough to make
// escReady() false, and clearing settingsRead makes heldRecord() return nothing.
void Session::disconnect() {
    model_.settingsRead = false;
    model_.listed = false;
    observer_.escLost();
}

// With the link marked as lost, the next supervisorPass() that gets an answer goes through
// identifyFresh() instead of taking the ESC as already known.
void Session::identifyAgain() {
    link_.noteEscLost();
    disconnect();
}

// Returns nothing on success, else the stage that failed. An ESC without settings is a failure
// only when Settings was asked for; with any other choice its identity is enough. A failed
// settings read leaves the ESC identified and listed.
std::optional<ConnectFailure> Session::connect(ReadOnConnect what) {
    const LinkHold held = link_.hold();
    if (Result<void> identity = readIdentity(); !identity)
        return ConnectFailure{ConnectFailure::At::Identity, identity.error()};
    link_.noteEscAnswers();
    // No software list is read here, but readSettings() checks escReady(), which requires this
    // flag.
    model_.listed = true;
    const bool capable = IsSettingsCapable(model_.productTitle);
    if (what == ReadOnConnect::Settings && !capable) {
        return ConnectFailure{
            ConnectFailure::At::NoSettings,
            Error{ErrorCode::InvalidInput,
                  QStringLiteral("this ESC (%1) has no settings").arg(model_.productTitle)}};
    }
    if (what == ReadOnConnect::Identity || !capable) return std::nullopt;
    model_.settingsBlock.fill(0);
    const Result<void> read = readSettings();
    model_.settingsRead = !!read;
    if (read) return std::nullopt;
    return ConnectFailure{ConnectFailure::At::Settings, read.error()};
}

std::optional<SettingsRecord> Session::heldRecord() const {
    if (!model_.settingsRead) return std::nullopt;
    return RecordOf(model_.settingsBlock);
}

bool Session::escReady() const {
    return model_.listed && !model_.productTitle.isEmpty() && !model_.controllerName.isEmpty();
}

// Readiness is passed as a callable, so it is evaluated when the peer asks, not when the peer is
// built. It captures this session, so the peer must not outlive it.
SettingsPeer Session::settingsPeer() {
    return SettingsPeer{link_, model_.productTitle, [this] { return escReady(); }};
}

Result<void> Session::readIdentity() {
    observer_.exchangeRunning(true);
    Result<EscIdentity> identity = ReadIdentity(link_);
    // Reported before the error check, so the observer also sees the exchange end when the read
    // fails. The model is touched only after success, which keeps the three texts from being mixed
    // between two ESCs.
    observer_.exchangeRunning(false);
    if (!identity) return identity.error();
    model_.firmwareVersion = identity->firmwareVersion;
    model_.controllerName = identity->controllerName;
    model_.productTitle = identity->productTitle;
    return {};
}

// Fills the block but does not set model_.settingsRead; the callers do that from the result.
Result<void> Session::readSettings() {
    if (!escReady()) return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    observer_.exchangeRunning(true);
    Result<void> read = ReadSettings(settingsPeer(), model_.settingsBlock);
    if (read) observer_.settingsRead();
    observer_.exchangeRunning(false);
    return read;
}

Result<void> Session::writeSettings(const std::optional<SettingValues>& values) {
    Result<void> written = WriteSettings(settingsPeer(), model_.settingsBlock, values);
    if (!written) return written;
    // An acknowledged write is not yet a kept one: the ESC is asked what it holds now.
    const SettingsArea wanted = model_.settingsBlock;
    // Read back into a separate copy, so a failed read leaves the model's block as the write left
    // it and the two can be compared byte by byte.
    SettingsArea held = wanted;
    if (Result<void> read = ReadSettings(settingsPeer(), held); !read) {
        // The internal text only: the words for the user say that the write went well.
        return Error{ErrorCode::NotReadBack, read.error().text};
    }
    QStringList notKept;
    // Only bytes that belong to a setting are compared; a difference elsewhere in the block is
    // adopted without a message. Each setting not kept adds one sentence, and the three-argument
    // arg() fills all places in one pass, so a "%2" inside a label is not replaced.
    for (const SettingSlot& slot : kSettingSlots) {
        if (held[slot.byte] == wanted[slot.byte]) continue;
        notKept << lang_
                       .text(QStringLiteral("settings_not_kept"),
                             QStringLiteral("The ESC did not keep %1: wanted %2, has %3."))
                       .arg(SettingLabels()[static_cast<int>(slot.box)],
                            SettingItemName(lang_, slot.box, wanted[slot.byte]),
                            SettingItemName(lang_, slot.box, held[slot.byte]));
    }
    // The record and the boxes show what the ESC holds, kept or not.
    model_.settingsBlock = held;
    observer_.settingsRead();
    if (!notKept.isEmpty()) return Error{ErrorCode::NotKept, notKept.join(QLatin1Char(' '))};
    model_.settingsRead = true;  // the record holds what the ESC accepted
    return {};
}

Result<void> Session::restoreDefaults() {
    observer_.exchangeRunning(true);
    Result<void> restored = RestoreDefaults(settingsPeer(), model_.settingsBlock);
    observer_.exchangeRunning(false);
    if (restored) {
        observer_.settingsRead();
    } else {
        observer_.settingsLost();
    }
    // A failed restore also withdraws a record held before, so heldRecord() gives nothing until
    // the settings are read again.
    model_.settingsRead = !!restored;
    return restored;
}

Result<PreparedFirmware> Session::prepareFirmware(const QString& versionName) {
    if (!escReady()) return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    const QString doing = QStringLiteral("preparing %1").arg(versionName);
    auto row =
        FetchPackage(model_.databasePath, model_.controllerName, model_.productTitle, versionName);
    if (!row) return std::move(row).prefixed(doing).error();
    // Announced between fetching and decoding: a package that cannot be fetched is not announced,
    // while one that fails to decode already has been.
    announceWrite(versionName);
    auto prepared = DecodeRelease(*row);
    if (!prepared) return std::move(prepared).prefixed(doing).error();
    prepared->name = versionName;
    return prepared;
}

// Fetches and decodes as prepareFirmware() does, but checks no readiness and tells the observer
// nothing.
Result<PreparedFirmware> Session::fetchRelease(const QString& versionName) const {
    const QString doing = QStringLiteral("preparing %1").arg(versionName);
    auto row =
        FetchPackage(model_.databasePath, model_.controllerName, model_.productTitle, versionName);
    if (!row) return std::move(row).prefixed(doing).error();
    auto prepared = DecodeRelease(*row);
    if (!prepared) return std::move(prepared).prefixed(doing).error();
    prepared->name = versionName;
    return prepared;
}

void Session::announceWrite(const QString& versionName) {
    observer_.writeAnnounced(versionName);
    // Named as the list names it: the stored version text is the package's key, not the user's.
    observer_.statusText(lang_.message(QStringLiteral("upgrade_drive")) +
                         QStringLiteral("(Version ") + versionName + QStringLiteral(")..."));
}

Result<void> Session::writeFirmware(const PreparedFirmware& firmware) {
    acknowledged_ = 0;
    const uint64_t bytes = static_cast<uint64_t>(firmware.image1.size() + firmware.image2.size());
    // Reset because reportWrite() drops a stage equal to the last one shown; a second write of the
    // same version must still report its start.
    shownStage_ = WriteStage{0, 0, 0, 0, 0, 0, {}};
    writingVersion_ = firmware.name.isEmpty() ? firmware.version : firmware.name;
    // A write of its own is the root; within an upgrade it is the release's step.
    Progress own([this](const Progress& root) { reportWrite(root); });
    // Within an upgrade the write reports through a child of the upgrade's progress, so the totals
    // cover the whole way; otherwise through a root that lives only for this call.
    Progress& progress = upgradeProgress_ ? upgradeProgress_->child() : own;
    // The bar of a way runs from its first write to its end, across the identification between.
    if (!upgradeProgress_) {
        observer_.writeStarted(bytes);
    } else if (!wayShown_) {
        observer_.writeStarted(upgradeProgress_->total());
        wayShown_ = true;
    }
    lastStop_.reset();
    Result<void> written = WriteFirmware(link_, firmware, progress);
    if (!written && written.error().code == ErrorCode::StoppedOnRequest) {
        WriteStop where{writingVersion_, progress.step(), progress.steps(), 0, 0};
        // Without a current image the stop has no position inside one, and the bytes stay 0 of 0.
        if (const Progress* image = progress.current()) {
            where.bytes = image->done();
            where.of = image->total();
        }
        lastStop_ = where;
    }
    // Within an upgrade the end is not reported here, as further releases may follow under the
    // same bar.
    if (!upgradeProgress_) observer_.writeEnded();
    return std::move(written).prefixed(QStringLiteral("writing %1").arg(writingVersion_));
}

// The root's steps are releases during an upgrade, with the images one level below; for a single
// write the root's steps are the images themselves, and release and releases keep their defaults.
void Session::reportWrite(const Progress& root) {
    WriteStage stage;
    const Progress* images = &root;
    if (upgradeProgress_) {
        stage.release = root.step() + 1;
        stage.releases = root.steps();
        images = root.current();
    }
    if (!images) return;             // the release's images are not declared yet
    acknowledged_ = images->done();  // bytes: the images weigh what they hold
    // step() counts from 0 and the shown number from 1. With two images, steps 0 and 1 show as 1
    // and 2; once step() reaches 2, the limit keeps it at 2 instead of 3.
    stage.image = std::min(images->step() + 1, images->steps());
    stage.images = images->steps();
    // Done and total come from the root, so in an upgrade they span all releases, whereas
    // acknowledged_ counts only the release being written.
    stage.done = root.done();
    stage.total = root.total();
    stage.version = writingVersion_;
    if (stage == shownStage_) return;
    shownStage_ = stage;
    observer_.writeProgress(stage);
}

void Session::useDatabase(const QString& path) {
    fixedDatabase_ = path;
    model_.databasePath = path;
}

// Only remembered here; it takes effect at the next loadFirmwareDatabase(), and a path set by
// useDatabase() goes before it. An empty path withdraws the choice and leaves the search to
// decide.
void Session::chooseDatabase(const QString& path) { chosenDatabase_ = path; }

void Session::loadFirmwareDatabase() {
    if (!fixedDatabase_.isEmpty()) {
        model_.databasePath = fixedDatabase_;
        return;
    }
    // The user's choice holds whatever the product; it is checked again each time, as the file
    // may have been removed or replaced since it was chosen.
    if (!chosenDatabase_.isEmpty() && CheckFirmwareDatabaseFile(chosenDatabase_).isEmpty()) {
        // Blanked first, so a file whose version cannot be read is not shown with the version of
        // the one before.
        observer_.databaseVersion(QString());
        model_.databasePath = chosenDatabase_;
        if (const auto version = ReadDatabaseVersion(chosenDatabase_)) {
            model_.databaseVersion = *version;
            observer_.databaseVersion(model_.databaseVersion);
        }
        return;
    }
    if (!chosenDatabase_.isEmpty() && model_.databasePath == chosenDatabase_) {
        // The chosen file went away: its version is no longer what is shown.
        model_.databasePath.clear();
        model_.databaseVersion.clear();
        observer_.databaseVersion(QString());
    }
    if (model_.productTitle.isEmpty()) return;
    const auto search = FindFirmwareDatabase(DatabaseFolders(exeDir_), model_.productTitle);
    // Finding no file at all leaves the path and the shown version as they are; the other outcomes
    // blank the shown version first.
    if (!search && search.error().code == ErrorCode::NoDatabaseFile) return;
    observer_.databaseVersion(QString());
    if (!search) {
        if (search.error().code == ErrorCode::NotADatabase)
            observer_.statusText(QStringLiteral("no ESC data found at DB!"));
        return;
    }
    model_.databasePath = search->path;
    if (search->version) {
        model_.databaseVersion = *search->version;
        observer_.databaseVersion(model_.databaseVersion);
    }
}

void Session::loadSoftwareList() {
    // Trimmed in place before the lookup, because the names select the list and the version is
    // compared exactly: "V1.0 " would not match "V1.0". A version missing from the list gives
    // index -1.
    TrimControl(model_.productTitle);
    TrimControl(model_.controllerName);
    TrimControl(model_.firmwareVersion);
    const auto versions =
        ListSoftware(model_.databasePath, model_.controllerName, model_.productTitle);
    if (!versions) return;
    model_.offered = *versions;
    model_.listed = !model_.offered.isEmpty();
    // The version the ESC runs, where the list has it (compared exactly, as the rules compare).
    observer_.versionsOffered(model_.offered,
                              static_cast<int>(model_.offered.indexOf(model_.firmwareVersion)));
}

GuidanceFacts Session::guidanceFacts() const {
    GuidanceFacts facts;
    facts.adaptor = adaptor_.status();
    facts.heldBy = adaptor_.heldBy();
    facts.openProblem = adaptor_.openProblem();
    facts.escIdentified = link_.escConnected();
    // Both are needed: noting the loss on the link does not clear model_.listed, so the flag alone
    // could still describe an ESC that has gone.
    facts.listed = link_.escConnected() && model_.listed;
    facts.productTitle = model_.productTitle;
    facts.controllerName = model_.controllerName;
    facts.firmwareVersion = model_.firmwareVersion;
    facts.databaseFolder = exeDir_;
    facts.userDatabaseFolder = userDatabaseFolder_;
    facts.face = words_;
    // Only while the choice is in use: a choice that is gone left the search to find one.
    if (!chosenDatabase_.isEmpty() && model_.databasePath == chosenDatabase_) {
        facts.chosenDatabase = chosenDatabase_;
    }
    return facts;
}

}  // namespace velmora
