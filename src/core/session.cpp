#include "core/session.h"

#include <QFileInfo>

#include "core/settings_changes.h"
#include "firmware/catalogue.h"

namespace velmora {

namespace {

constexpr int kProbeAttempts = 10;
constexpr uint32_t kProbeSpacing = 150;

// Drops leading and trailing characters with codes 0 to 32.
void TrimControl(QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    text = text.mid(begin, end - begin);
}

}  // namespace

Session::Session(AppState& state, Clock& clock, AdaptorHub& hub, AdaptorChoice choice,
                 QString exeDir, SessionObserver& observer, Prompt& prompt)
    : Session(state, clock, nullptr, &hub, std::move(choice), std::move(exeDir), observer, prompt) {
}

Session::Session(AppState& state, Clock& clock, HidBackend& backend, QString exeDir,
                 SessionObserver& observer, Prompt& prompt)
    : Session(state, clock, std::make_unique<AdaptorHub>(backend), nullptr,
              AdaptorChoice::LastListed(), std::move(exeDir), observer, prompt) {}

Session::Session(AppState& state, Clock& clock, std::unique_ptr<AdaptorHub> ownHub, AdaptorHub* hub,
                 AdaptorChoice choice, QString exeDir, SessionObserver& observer, Prompt& prompt)
    : state_(state),
      clock_(clock),
      exeDir_(std::move(exeDir)),
      userDatabaseFolder_(UserDatabaseFolder()),
      observer_(observer),
      prompt_(prompt),
      ownHub_(std::move(ownHub)),
      adaptor_(hub ? *hub : *ownHub_, std::move(choice), clock, state),
      link_(adaptor_, clock, state, observer),
      backupFolder_(DefaultSettingsBackupFolder()) {}

bool Session::probeEsc() {
    uint32_t attemptStart = 0;
    for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
        if (attempt > 1) waitUntilElapsed(clock_, attemptStart, kProbeSpacing);
        attemptStart = clock_.ticks();
        if (!link_.SendCommand(LinkCode::CMD_CONNECT)) return false;
        if (link_.ProbeAck(LinkCode::ACK_CONNECT) == kAckExpected) return true;
    }
    return false;
}

bool Session::supervisorPass() {
    bool done = false;
    if (!probeEsc()) {
        state_.escConnected = false;
    } else if (!state_.escConnected) {
        done = identifyFresh();
    } else {
        done = true;  // still there; nothing to read
    }
    if (!done && !state_.escConnected) disconnect();
    return done;
}

bool Session::identifyFresh() {
    const LinkSessionGuard held(state_);
    if (!readIdentity()) return false;
    state_.escConnected = true;
    loadFirmwareDatabase();
    loadSoftwareList();
    if (offered_.isEmpty()) return false;  // unsupported: stays identified, not ready
    listed_ = true;
    observer_.escListed();
    state_.settingsBlock.fill(0);
    if (!readSettings()) {
        state_.escConnected = false;
        observer_.settingsLost();
        return false;
    }
    settingsRead_ = true;
    return true;
}

void Session::disconnect() {
    settingsRead_ = false;
    listed_ = false;
    state_.messageKey.clear();
    observer_.escLost();
}

std::optional<ConnectFailure> Session::connect(ReadOnConnect what) {
    const LinkSessionGuard session(state_);
    if (Result<void> identity = readIdentity(); !identity)
        return ConnectFailure{ConnectFailure::At::Identity, identity.error()};
    state_.escConnected = true;
    listed_ = true;
    const bool capable = IsSettingsCapable(state_.productTitle);
    if (what == ReadOnConnect::Settings && !capable) {
        return ConnectFailure{
            ConnectFailure::At::NoSettings,
            Error{ErrorCode::InvalidInput,
                  QStringLiteral("this ESC (%1) has no settings").arg(state_.productTitle)}};
    }
    if (what == ReadOnConnect::Identity || !capable) return std::nullopt;
    state_.settingsBlock.fill(0);
    const Result<void> read = readSettings();
    settingsRead_ = !!read;
    if (read) return std::nullopt;
    return ConnectFailure{ConnectFailure::At::Settings, read.error()};
}

std::optional<SettingsRecord> Session::heldRecord() const {
    if (!settingsRead_) return std::nullopt;
    return RecordOf(state_.settingsBlock);
}

bool Session::escReady() const {
    return listed_ && !state_.productTitle.isEmpty() && !state_.controllerName.isEmpty();
}

SettingsPeer Session::settingsPeer() {
    return SettingsPeer{link_, state_.productTitle, [this] { return escReady(); }};
}

Result<void> Session::readIdentity() {
    observer_.exchangeRunning(true);
    Result<EscIdentity> identity = ReadIdentity(link_);
    observer_.exchangeRunning(false);
    if (!identity) return identity.error();
    state_.firmwareVersion = identity->firmwareVersion;
    state_.controllerName = identity->controllerName;
    state_.productTitle = identity->productTitle;
    return {};
}

Result<void> Session::readSettings() {
    if (!escReady()) return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    observer_.exchangeRunning(true);
    Result<void> read = ReadSettings(settingsPeer(), state_.settingsBlock);
    if (read) observer_.settingsRead();
    observer_.exchangeRunning(false);
    return read;
}

Result<void> Session::writeSettings(const std::optional<SettingValues>& values) {
    Result<void> written = WriteSettings(settingsPeer(), state_.settingsBlock, values);
    if (!written) return written;
    // An acknowledged write is not yet a kept one: the ESC is asked what it holds now.
    const SettingsArea wanted = state_.settingsBlock;
    SettingsArea held = wanted;
    if (Result<void> read = ReadSettings(settingsPeer(), held); !read) {
        // The internal text only: the words for the user say that the write went well.
        return Error{ErrorCode::NotReadBack, read.error().text};
    }
    QStringList notKept;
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
    state_.settingsBlock = held;
    observer_.settingsRead();
    if (notKept.isEmpty()) return {};
    return Error{ErrorCode::NotKept, notKept.join(QLatin1Char(' '))};
}

Result<void> Session::restoreDefaults() {
    observer_.exchangeRunning(true);
    Result<void> restored = RestoreDefaults(settingsPeer(), state_.settingsBlock);
    observer_.exchangeRunning(false);
    if (restored) {
        observer_.settingsRead();
    } else {
        observer_.settingsLost();
    }
    settingsRead_ = !!restored;
    return restored;
}

Result<PreparedFirmware> Session::prepareFirmware(const QString& versionName) {
    if (!escReady()) return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    const QString doing = QStringLiteral("preparing %1").arg(versionName);
    auto row =
        FetchPackage(state_.databasePath, state_.controllerName, state_.productTitle, versionName);
    if (!row) return std::move(row).prefixed(doing).error();
    announceWrite(versionName);
    auto prepared = DecodeRelease(*row);
    if (!prepared) return std::move(prepared).prefixed(doing).error();
    prepared->name = versionName;
    return prepared;
}

Result<PreparedFirmware> Session::fetchRelease(const QString& versionName) const {
    const QString doing = QStringLiteral("preparing %1").arg(versionName);
    auto row =
        FetchPackage(state_.databasePath, state_.controllerName, state_.productTitle, versionName);
    if (!row) return std::move(row).prefixed(doing).error();
    auto prepared = DecodeRelease(*row);
    if (!prepared) return std::move(prepared).prefixed(doing).error();
    prepared->name = versionName;
    return prepared;
}

void Session::announceWrite(const QString& versionName) {
    state_.messageKey = QStringLiteral("upgrade_drive");
    // Named as the list names it: the stored version text is the package's key, not the user's.
    observer_.statusText(lang_.message(state_.messageKey) + QStringLiteral("(Version ") +
                         versionName + QStringLiteral(")..."));
}

Result<void> Session::writeFirmware(const PreparedFirmware& firmware) {
    acknowledged_ = 0;
    const uint64_t bytes = static_cast<uint64_t>(firmware.image1.size() + firmware.image2.size());
    shownStage_ = WriteStage{0, 0, 0, 0, 0, 0, {}};
    writingVersion_ = firmware.name.isEmpty() ? firmware.version : firmware.name;
    // A write of its own is the root; within an upgrade it is the release's step.
    Progress own([this](const Progress& root) { reportWrite(root); });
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
        if (const Progress* image = progress.current()) {
            where.bytes = image->done();
            where.of = image->total();
        }
        lastStop_ = where;
    }
    if (!upgradeProgress_) observer_.writeEnded();
    return std::move(written).prefixed(QStringLiteral("writing %1").arg(writingVersion_));
}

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
    stage.image = std::min(images->step() + 1, images->steps());
    stage.images = images->steps();
    stage.done = root.done();
    stage.total = root.total();
    stage.version = writingVersion_;
    if (stage == shownStage_) return;
    shownStage_ = stage;
    observer_.writeProgress(stage);
}

void Session::useDatabase(const QString& path) {
    fixedDatabase_ = path;
    state_.databasePath = path;
}

void Session::chooseDatabase(const QString& path) { chosenDatabase_ = path; }

void Session::loadFirmwareDatabase() {
    if (!fixedDatabase_.isEmpty()) {
        state_.databasePath = fixedDatabase_;
        return;
    }
    // The user's choice holds whatever the product; it is checked again each time, as the file
    // may have been removed or replaced since it was chosen.
    if (!chosenDatabase_.isEmpty() && CheckFirmwareDatabaseFile(chosenDatabase_).isEmpty()) {
        observer_.databaseVersion(QString());
        state_.databasePath = chosenDatabase_;
        if (const auto version = ReadDatabaseVersion(chosenDatabase_)) {
            state_.databaseVersion = *version;
            observer_.databaseVersion(state_.databaseVersion);
        }
        return;
    }
    if (!chosenDatabase_.isEmpty() && state_.databasePath == chosenDatabase_) {
        // The chosen file went away: its version is no longer what is shown.
        state_.databasePath.clear();
        state_.databaseVersion.clear();
        observer_.databaseVersion(QString());
    }
    if (state_.productTitle.isEmpty()) return;
    const auto search = FindFirmwareDatabase(DatabaseFolders(exeDir_), state_.productTitle);
    if (!search && search.error().code == ErrorCode::NoDatabaseFile) return;
    observer_.databaseVersion(QString());
    if (!search) {
        if (search.error().code == ErrorCode::NotADatabase)
            observer_.statusText(QStringLiteral("no ESC data found at DB!"));
        return;
    }
    state_.databasePath = search->path;
    if (search->version) {
        state_.databaseVersion = *search->version;
        observer_.databaseVersion(state_.databaseVersion);
    }
}

void Session::loadSoftwareList() {
    TrimControl(state_.productTitle);
    TrimControl(state_.controllerName);
    TrimControl(state_.firmwareVersion);
    const auto versions =
        ListSoftware(state_.databasePath, state_.controllerName, state_.productTitle);
    if (!versions) return;
    offered_ = *versions;
    listed_ = !offered_.isEmpty();
    // The version the ESC runs, where the list has it (compared exactly, as the rules compare).
    observer_.versionsOffered(offered_, static_cast<int>(offered_.indexOf(state_.firmwareVersion)));
}

GuidanceFacts Session::guidanceFacts() const {
    GuidanceFacts facts;
    facts.adaptor = adaptor_.status();
    facts.heldBy = adaptor_.heldBy();
    facts.openProblem = adaptor_.openProblem();
    facts.escIdentified = state_.escConnected;
    facts.listed = state_.escConnected && listed_;
    facts.productTitle = state_.productTitle;
    facts.controllerName = state_.controllerName;
    facts.firmwareVersion = state_.firmwareVersion;
    facts.databaseFolder = exeDir_;
    facts.userDatabaseFolder = userDatabaseFolder_;
    facts.face = restoreHint_;
    // Only while the choice is in use: a choice that is gone left the search to find one.
    if (!chosenDatabase_.isEmpty() && state_.databasePath == chosenDatabase_) {
        facts.chosenDatabase = chosenDatabase_;
    }
    return facts;
}

}  // namespace velmora
