#pragma once
// The main window: the controls of MainView as real widgets. All logic lives in MainController;
// the window draws what it is told and forwards what the user does, reading nothing back from the
// logic. main_window_controls.cpp builds the controls, main_window_menus.cpp the menus and their
// items, main_window_view.cpp draws MainView.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <exception>
#include <functional>

#include "base/lang_table.h"
#include "core/view.h"
#include "core/workshop.h"
#include "gui/qt_translations.h"
#include "gui/support_report.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velmora {

class MainController;
class TwoLineLabel;

// The application title: caption of exception boxes and name of the single-instance guard.
inline constexpr char kApplicationTitle[] = "Velmora Gearloft";

// An exception's message as shown to the user: a full stop is added to a non-empty message that
// does not end with one.
QString ExceptionText(const QString& message);
// The mnemonic letter of a caption, upper case; null when it has none.
QChar Mnemonic(const QString& caption);
// Error box titled with the application title.
void ShowExceptionBox(const QString& message);
// Where a window goes: its designed place when all of it (frame included) fits on the screen's
// available area, otherwise moved just far enough to fit; a window larger than the area keeps
// its top left corner on it. An empty area leaves the designed place.
QPoint PlaceOnScreen(const QRect& designed, const QRect& available);

// A lamp: a small rectangle with a black outline, filled with its colour.
class LampShape : public QWidget {
    Q_OBJECT
public:
    explicit LampShape(QWidget* parent);
    Lamp lamp() const { return lamp_; }
    void setLamp(Lamp lamp);
    QColor brushColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Lamp lamp_ = Lamp::Design;
};

// Stand-ins for the modal dialogs; when set they are called instead, so tests never block.
inline constexpr char kSettingsFileFilter[] = "Settings files (*.json);;All files (*)";

struct DialogHooks {
    // Picks a settings file to save (true) or load (false); empty when cancelled.
    std::function<QString(bool save)> fileName;
    std::function<void(const QString& text, const QString& caption)> info;
    std::function<void(const QString& text, const QString& caption)> message;
    std::function<bool(const QString& text, const QString& caption)> question;
    // Picks the support report's file, suggested first; empty when cancelled.
    std::function<QString(const QString& suggested)> supportReportFile;
    // Picks a firmware database to open; empty when cancelled.
    std::function<QString()> databaseFile;
};

class MainWindow final : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Attaches the logic and runs its creation step. Call once, before the window is shown.
    // A call of the presenter's, run where the presenter lives.
    using ControllerCall = std::function<void(MainController&)>;
    // Hands a call to the presenter's thread; empty: the presenter lives on the window's thread
    // and is called at once.
    using Dispatch = std::function<void(ControllerCall)>;
    void setController(MainController* controller, Dispatch dispatch = {});
    // Several ESCs, each with a presenter of its own that was created already: what the user does
    // goes to the shown ESC's through dispatch, the list's choices through actions.
    struct WorkshopActions {
        std::function<void(int row)> select;
        std::function<void()> applyToOthers, upgradeAll;
        std::function<void(int row)> copySettingsFrom;
    };
    void attachWorkshop(Dispatch dispatch, WorkshopActions actions);
    // The list of ESCs the workshop draws; hidden while there are fewer than two.
    EscListView& escList();
    // A later start asked for this window: restore it when minimised, raise and activate it.
    void wake();
    DialogHooks& dialogHooks() { return hooks_; }

    // Menu handlers.
    void exitProgram();
    void openUserGuide();
    void showAbout();
    // Topic help; offered from the context menu of the setting labels and the group boxes.
    void openTopicHelp(int tag);
    // Help > Language: stores the choice for this user and shows the window in it at once.
    void chooseLanguage(Language language);
    // Help > Save Support Report (support_report.cpp): asks where, then the logic has it written
    // once the link is free.
    void saveSupportReport();
    // File > Open Firmware Database: asks for the file and hands it to the logic, which uses it
    // once the link is free.
    void openFirmwareDatabase();
    // The recent link frames the support report carries.
    void setRecentFrames(std::shared_ptr<const FrameTrace> trace) {
        recentFrames_ = std::move(trace);
    }

    // MainView
    void applyCaptions(const WindowCaptions& captions) override;
    void loadLogo(const QString& path) override;
    void setWindowFacts(const WindowFacts& facts) override;
    void setBusyLamp(Lamp lamp) override;
    void setEscLamp(Lamp lamp) override;
    void setStatusLine(const QString& text) override;
    void showInfoDialog(const QString& text) override;
    void showMessageBox(const QString& text, const QString& caption) override;
    bool askQuestion(const QString& text, const QString& caption) override;
    void setItemText(SettingBox box, int index, const QString& text) override;
    void setSelectedIndex(SettingBox box, int index) override;
    void setSettingEnabled(SettingBox box, bool enabled) override;
    void setSettingUnapplied(SettingBox box, const QString& held) override;
    void setButtonEnabled(Button button, bool enabled) override;
    void clearSoftware() override;
    void addSoftware(const QString& versionName) override;
    void setSoftwareIndex(int index) override;
    void setSoftwareEnabled(bool enabled) override;
    void removeDeviceItemsAfterFirst() override;
    void addDeviceItem(const QString& caption) override;
    void setVersionLabel(const QString& text) override;
    void setWindowEnabled(bool enabled) override;
    void setBusyCursor(bool busy) override;
    void setSupervisorTimer(bool enabled) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void setProgressVisible(bool visible) override;
    void setGuidance(Guidance state, const QString& text) override;
    void setInstalledSoftware(int index) override;
    void setSoftwareWays(const QStringList& interims) override;
    void setProgressStage(int stage, int stages, int step = 1, int steps = 1) override;
    void writeSupportReport(const QString& path, const SupportReportFacts& facts) override;

    // What the window shows, read from its widgets for the tests, the demo and the benchmarks.
    // The logic never reads them: it draws through MainView only.
    Lamp busyLamp() const;
    Lamp escLamp() const;
    bool progressVisible() const;
    int progressPosition() const;
    QString statusLine() const;
    int itemCount(SettingBox box) const;
    QString itemText(SettingBox box, int index) const;
    int selectedIndex(SettingBox box) const;
    bool settingEnabled(SettingBox box) const;
    bool buttonEnabled(Button button) const;
    int softwareCount() const;
    QString softwareText() const;  // the selected version's name, empty when none
    bool softwareEnabled() const;
    QString versionLabel() const;
    bool supervisorTimerEnabled() const;
    // The user picks an item: the box shows it and the logic is told, as a click would do.
    void chooseSetting(SettingBox box, int index);
    void chooseSoftware(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class FileAction { Save, Load };
    void settingsFile(FileAction action);
    void buildControls();
    void buildMenus();
    void chainTabOrder();
    void offerTopicHelp(QWidget* widget, int tag);
    void activated();
    // Moves the window onto its screen when its frame runs off the available area there.
    void keepOnScreen();
    // Qt's own buttons in the language the language table chose.
    void useQtTranslations();
    // Runs a handler of the logic; an exception is shown and the program goes on.
    template <typename Fn>
    void run(Fn&& handler);
    QComboBox* combo(SettingBox box) const { return combos_[static_cast<int>(box)]; }
    QPushButton* button(Button which) const;
    // Lamps say their state in words too: colour is not the only signal.
    void describeLamps();
    // The version list's items with what the ESC runs and the interim versions on the way.
    void showSoftwareMarks();

    // Tells the presenter what the user did; nothing comes back but what it draws.
    void tell(ControllerCall call);
    bool attached() const { return controller_ != nullptr || dispatch_ != nullptr; }
    MainController* controller_ = nullptr;  // told what the user does, never asked
    Dispatch dispatch_;
    WorkshopActions workshop_;
    // The list of ESCs and its menu (main_window_list.cpp).
    void buildEscList();
    void showEscList(bool shown);
    void applyEscListCaptions(const WindowCaptions& c);
    class EscListWidget* escList_ = nullptr;
    QMenu* escsMenu_ = nullptr;
    QAction* applyOthersItem_ = nullptr;
    QAction* upgradeAllItem_ = nullptr;
    QMenu* copyFromMenu_ = nullptr;
    WindowFacts facts_;
    bool translationsChosen_ = false;
    DialogHooks hooks_;
    bool activated_ = false;
    bool cursorBusy_ = false;
    // Shown, not run, when a close is refused during a flash; one at a time.
    QPointer<QMessageBox> flashNotice_;

    std::array<QComboBox*, kSettingBoxCount> combos_{};
    std::array<QLabel*, kSettingBoxCount> settingLabels_{};
    QLabel* sendLabel_ = nullptr;
    QLabel* restoreLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* escLampLabel_ = nullptr;
    QLabel* busyLampLabel_ = nullptr;
    QString progressText_ = QStringLiteral("Image %1 of %2");
    QGroupBox* settingsGroup_ = nullptr;
    QGroupBox* linkGroup_ = nullptr;
    QGroupBox* connectionGroup_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* defaultsButton_ = nullptr;
    QPushButton* upgradeButton_ = nullptr;
    QComboBox* firmwareList_ = nullptr;
    int installedSoftware_ = -1;
    QStringList softwareWays_;
    QProgressBar* progressBar_ = nullptr;
    QLineEdit* statusLine_ = nullptr;
    LampShape* escLamp_ = nullptr;
    LampShape* busyLamp_ = nullptr;
    QLabel* logoImage_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QListWidget* adaptorList_ = nullptr;
    TwoLineLabel* guidance_ = nullptr;
    QTimer* supervisorTimer_ = nullptr;

    QMenu* fileMenu_ = nullptr;
    QAction* saveSettingsItem_ = nullptr;
    QAction* loadSettingsItem_ = nullptr;
    QAction* openDatabaseItem_ = nullptr;
    QAction* exitItem_ = nullptr;
    QMenu* deviceMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* userGuideItem_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QAction* englishItem_ = nullptr;
    QAction* chineseItem_ = nullptr;
    QAction* aboutItem_ = nullptr;
    QAction* saveSupportReportItem_ = nullptr;
    RecentMessages recentMessages_;
    QtTranslations qtTranslations_;
    std::shared_ptr<const FrameTrace> recentFrames_;
};

template <typename Fn>
void MainWindow::run(Fn&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowExceptionBox(QString());
    }
}

}  // namespace velmora
