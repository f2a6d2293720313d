// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Get Names" page, shown when the window opens: the model
// title, the three line options, the model list, the request button that
// starts and cancels a run, Save As, opening a dump file, and the list of
// names.  The page shows the run's state as the run tells it (through
// app/RunBridge, on the GUI thread); the captions show that state and hold
// none.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/PageContext.h"
#include "export/Export.h"
#include "harvest/Run.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class THandlerGuard;
class TModelComboBox;
class TRetryNote;
class TRunBridge;
class TRunProgress;

// What the page is given.  It writes the model table's applied model and
// the line options; it reads the output port in use.
struct TGetNamesContext {
    THandlerGuard& handlers;
    TWindowSettings& settings;
    TModelCatalogue& models;
    const TPortsInUse& ports;
    TRun& run;
    TRunBridge& runEvents;  // the run's events, on the GUI thread
};

class TGetNamesPage : public QWidget {
    Q_OBJECT
public:
    // Makes the page without its list of names, which measures text as it
    // is made: BuildNameList adds it, once the font configuration is read.
    explicit TGetNamesPage(TGetNamesContext context, QWidget* parent = nullptr);
    void BuildNameList();

    // The create step: the remembered options ticked (an error of an
    // option step is thrown), the model names listed (namesInListOrder:
    // loaded.names sorted by SortModelNames) and the first one selected.
    void ShowLoaded(const TLoadedSettings& loaded, std::vector<std::string> namesInListOrder);
    // The create step's last step: the remembered model selected, and the
    // model applied.
    void SelectRemembered();
    // Ctrl+O and Ctrl+S on the whole window.
    void AddShortcuts(QWidget* window);

    // Event handlers.
    void cbCatClick();
    void cbIncludeNumberClick();
    void cbSonarClick();
    void cbModelChange();
    void cbModelCloseUp();
    void btnSendSysExClick();
    void btnSaveAsClick();    // also Ctrl+S
    void btnOpenDumpClick();  // also Ctrl+O
    // Shows the names of the dump file at path as a finished run shows its
    // names (a file dropped on the window comes here too).
    void OpenDumpFile(const std::string& path);

    // What the other pages ask of this one.
    void AddModelName(const std::string& name);  // at its place in the list's order
    void SelectModel(const std::string& name);   // as a choice in the list, applied
    // While held (another page waits for a reply), no run starts.
    void HoldRequests(bool held);

    // The model list's text: its selected item, or empty.
    std::string ModelListText() const;
    const std::string& LastSynthBank() const { return lastSynthBank_; }

signals:
    // A model was applied (even a part of it, when the apply failed).
    void modelApplied();
    // A run is shown in progress (the model list hidden), or no more.
    void runShown(bool inProgress);

private:
    void BuildTitleAndOptions(QBoxLayout* page);
    void BuildModelBand(QBoxLayout* page);
    void BuildButtons(QBoxLayout* page);
    void ConnectControls();
    void ConnectRun();
    // The run's events, on the GUI thread.
    void ShowRunState(TRunState state);
    void AppendLine(const QString& line);
    void ShowRunEnd(const TRunResult& result);
    void ShowWholeListCopied();
    void SetModelListVisible(bool visible);  // cbModel, then lSynthBank alike
    void ShowModelLook();                    // what the latest apply set
    void OptionToggled(TLineOption option, bool on);
    bool RunShown() const;

    TGetNamesContext context_;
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
    TRetryNote* lRetries = nullptr;       // the retries the last run needed
    QPlainTextEdit* NameList = nullptr;

    std::string lastSynthBank_;
    std::vector<std::string> modelNames_;  // cbModel's items, as read
    TRunState shownState_ = TRunState::Idle;  // the run's state as the page shows it
    bool held_ = false;                       // HoldRequests
    // The names of the dump file the list shows (Save As writes them), until a run starts.
    std::optional<TExportInput> opened_;
    bool listHasLines_ = false;  // NameList holds lines (an empty one too)
};
