// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Recipe" page: writing a model with the mouse.  Identify asks
// the instrument who it is; Send tries a request and shows every reply block;
// a selection in the reply sets where the name lies; the preview shows the
// line a run would make of it; "Save as model…" writes the model into the
// settings file.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PageContext.h"
#include "catalogue/ModelApply.h"
#include "catalogue/ModelSection.h"
#include "catalogue/Synth.h"
#include "dump/DumpProposal.h"
#include "sysex/IdentityReply.h"

class IniFile;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class THandlerGuard;
class TRecipeReplies;
class TReplyHexView;

// What the page is given: where its handlers' errors go, the output port in
// use, the models (the applied model the request starts from, the table an
// Identity is looked up in and a saved model goes into, the line options of
// the preview) and the settings file a model is saved in.
struct TRecipeContext {
    THandlerGuard& handlers;
    const TPortsInUse& ports;
    TModelCatalogue& models;
    TWindowSettings& settings;
};

class TRecipePage : public QWidget {
    Q_OBJECT
public:
    // How long the page waits for a first reply block, and how long after
    // the latest block it takes the reply as complete.
    static constexpr int kReplyWaitMs = 2000;
    static constexpr int kQuietMs = 300;

    explicit TRecipePage(TRecipeContext context, QWidget* parent = nullptr);
    ~TRecipePage() override;

    // The inbox the window's SysEx handler offers every block to.
    std::shared_ptr<TRecipeReplies> Replies() const { return replies_; }
    // True from a press on Identify or Send until the reply is complete or
    // the wait has ended without one.
    bool Waiting() const;
    // Shutdown: stops waiting and sends nothing more.
    void StopWaiting();

    // The window applied a model: the request editor and the name field
    // start from it.
    void ModelApplied();

    // Builds the page's controls, once: when the page is first shown, or
    // earlier when the window asks (after its first frame is out).  Until
    // then the page keeps what it is told.
    void Build();
    void setVisible(bool visible) override;

    // The handlers of the page's buttons.
    void btnIdentifyClick();
    void btnSendClick();
    void btnUseModelClick();
    void btnSaveModelClick();

    // The model "Save as model…" would write (name aside).
    TSynth Draft() const;

signals:
    void waitingChanged(bool waiting);
    // "Save as model…" added a model to the table (a replaced one keeps its
    // place in the model list).
    void modelAdded(const std::string& name);
    // "Select on Get Names": the model of that name is to be selected and applied.
    void modelChosen(const std::string& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Wait { None, Identity, Reply };

    void BuildIdentify(QBoxLayout* page);
    void BuildRequest(QBoxLayout* page);
    void BuildReply(QBoxLayout* page);
    void ConnectControls();
    void ShowBase();  // the request and the name field as the applied model has them
    void StartWait(Wait what);
    // Runs send; a send that fails ends the wait, and its error goes on.
    void SendWhileWaiting(const std::function<void()>& send);
    // The request is out: the wait for its answer starts.
    void WaitForAnswer(const QString& what);
    void SendRequest();
    void Poll();
    void FinishWait();
    void ShowIdentity(const std::vector<std::vector<uint8_t>>& blocks);
    void ShowReply(const std::vector<std::vector<uint8_t>>& blocks);
    void CheckRequest();
    void NameFieldChanged();
    void UpdatePreview();
    void SetStatus(const QString& text, bool problem = false);
    // A model written by "Save as model…" goes into the table.
    void TakeSavedModel(IniFile& ini, const TSavedModel& saved);

    TRecipeContext context_;
    std::shared_ptr<TRecipeReplies> replies_;
    Wait wait_ = Wait::None;
    QElapsedTimer waited_;
    qint64 lastBlockAt_ = 0;
    size_t blocksSeen_ = 0;
    bool built_ = false;         // Build() has run
    bool modelApplied_ = false;  // ModelApplied() has run
    bool filling_ = false;  // the program sets the spin boxes
    TSynth base_;           // the applied model the draft starts from
    std::vector<std::vector<uint8_t>> reply_;
    // Where the names of a bank dump lie, when a block of the reply is one.
    std::optional<TDumpProposal> dumpProposal_;
    std::vector<uint8_t> identity_;            // manufacturer, family, member of the last answer
    std::vector<std::string> identityModels_;  // cbIdentityModels' items

    QPushButton* btnIdentify = nullptr;
    QLabel* lIdentity = nullptr;
    QComboBox* cbIdentityModels = nullptr;
    QPushButton* btnUseModel = nullptr;
    QLineEdit* edRequest = nullptr;
    QSpinBox* sbProgram = nullptr;
    QPushButton* btnSend = nullptr;
    QProgressBar* pbWait = nullptr;
    QLabel* lStatus = nullptr;
    TReplyHexView* hexReply = nullptr;
    QSpinBox* sbNameStart = nullptr;
    QSpinBox* sbNameSize = nullptr;
    QSpinBox* sbNameBlock = nullptr;
    QSpinBox* sbBlocks = nullptr;
    QLabel* lProposal = nullptr;
    QLabel* lPreview = nullptr;
    QPushButton* btnSaveModel = nullptr;
    QTimer* pauseTimer_ = nullptr;  // the pause after the Program Change
    QTimer* pollTimer_ = nullptr;   // watches the inbox while the page waits
};
