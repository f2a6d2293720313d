// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: ports, options, the model list and the harvest run.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Handlers.h"
#include "app/Messages.h"
#include "app/PageContext.h"
#include "app/RecipePage.h"
#include "catalogue/ModelApply.h"
#include "catalogue/Preferences.h"
#include "catalogue/Synth.h"
#include "export/Export.h"
#include "harvest/Run.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class IniFile;
class TMidiPortsPage;
class TModelComboBox;
class TReplyRouter;
class TRunBridge;
class TRunProgress;

class TfPatchscribe : public QWidget, public IRecipeHost {
    Q_OBJECT
public:
    // settingsPath: the settings file; empty means the one beside the
    // executable, or the installed one (LocateSettings()).
    explicit TfPatchscribe(std::string settingsPath = {}, QWidget* parent = nullptr);
    ~TfPatchscribe() override;

    // The program's message boxes (app/Messages.h).
    static void SetMessagePresenter(TMessagePresenter presenter) {
        ::SetMessagePresenter(std::move(presenter));
    }
    static void PresentMessage(TMessageKind kind, const QString& text) {
        ::PresentMessage(kind, text);
    }

    // The create and destroy steps; FormDestroy runs once, from the destructor.
    void FormCreate();
    void FormDestroy();

    // Event handlers.
    void cbCatClick();
    void cbIncludeNumberClick();
    void cbSonarClick();
    void cbModelChange();
    void cbModelCloseUp();
    void btnSendSysExClick();
    void btnSaveAsClick();  // also Ctrl+S
    void btnOpenDumpClick();  // also Ctrl+O
    // Shows the names of the dump file at path as a finished run shows its
    // names (a file dropped on the window comes here too).
    void OpenDumpFile(const std::string& path);

    // State the tests look at.
    int32_t InDeviceIndex() const { return ports_.input; }
    int32_t OutDeviceIndex() const { return ports_.output; }
    const TModelState& ModelState() const { return model_; }
    const TRun& Run() const { return *run_; }
    const std::string& LastSynthBank() const { return lastSynthBank; }
    const std::string& SettingsPath() const { return settingsPath_; }
    // The model list's text: its selected item, or empty.
    std::string ModelListText() const;

    // IRecipeHost (the "Recipe" page)
    void RecipeRun(const std::function<void()>& handler) override { RunHandler(handler); }
    int32_t RecipeOutDevice() override { return OutDeviceIndex(); }
    const TModelState& RecipeModel() override { return model_; }
    const TSynthTable& RecipeTable(int32_t& count) override;
    void RecipeLineOptions(bool& sonar, bool& number, bool& category) override;
    IniFile* RecipeSettings() override { return ini.get(); }
    void RecipeModelSaved(int index, bool added) override;
    void RecipeSelectModel(const std::string& name) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls();
    // The run's events, on the GUI thread.
    void ShowRunState(TRunState state);
    void AppendLine(const QString& line);
    void ShowRunEnd(const TRunResult& result);
    void SetModelListVisible(bool visible);  // cbModel, then lSynthBank alike
    void ShowModelLook();                    // what the latest apply set
    TRunOptions Options() const;
    void RunHandler(const std::function<void()>& handler) { handlers_.Run(handler); }
    void WriteOption(TLineOption option, bool checked);
    // Ticks a box as start-up does: its option step runs, and an error of
    // it ends the start-up like any other.
    void SetChecked(QCheckBox* box, bool checked);
    // Adds a name to the model list, in the list's order.
    void AddModelName(const std::string& name);

    // Controls.
    QTabWidget* pcMain = nullptr;
    TMidiPortsPage* tsMidiInOut = nullptr;  // the "Midi I/O" page
    QWidget* tsGetName = nullptr;
    QLabel* lSynthType = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* cbSonar = nullptr;
    QCheckBox* cbIncludeNumber = nullptr;
    QCheckBox* cbCat = nullptr;
    QLabel* lFullClipboard = nullptr;
    QLabel* lSynthBank = nullptr;
    TModelComboBox* cbModel = nullptr;
    QLabel* lNotes = nullptr;
    QPushButton* btnSendSysEx = nullptr;
    QPushButton* btnSaveAs = nullptr;     // enabled after a run with names
    QPushButton* btnOpenDump = nullptr;   // names from a dump file on disk
    TRunProgress* RunProgress = nullptr;  // over cbModel's band during a run
    QPlainTextEdit* NameList = nullptr;
    TRecipePage* tsRecipe = nullptr;  // the "Recipe" page

    // State.
    std::string settingsPath_;
    std::unique_ptr<TSynthTable> synths;
    int32_t synthCount = 0;
    TModelState model_;  // current, currentIndex, channelIndex, categoryNames
    std::string lastSynthBank;
    THandlerGuard handlers_;
    TPortsInUse ports_;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<TRun> run_;
    TRunBridge* runEvents_ = nullptr;         // the run's events as signals
    TRunState shownState_ = TRunState::Idle;  // the run's state as the page shows it
    std::unique_ptr<TReplyRouter> router_;

    std::vector<std::string> modelNames_;  // cbModel's items, as read
    // The names of the dump file the list shows (Save As writes them), until a run starts.
    std::optional<TExportInput> opened_;
    bool listHasLines_ = false;            // NameList holds lines (an empty one too)

    // The options as the boxes stand.
    bool sonarOn_ = true;
    bool numberOn_ = true;
    bool categoryOn_ = true;

    bool destroyed_ = false;
    // False when the per-user settings file could not be read at start-up:
    // the choices made in the window are then not written.
    bool rememberChoices_ = true;
};

extern TfPatchscribe* fPatchscribe;
