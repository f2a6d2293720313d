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

#include "catalogue/ModelApply.h"
#include "catalogue/Synth.h"
#include "dump/DumpProposal.h"
#include "sysex/IdentityReply.h"

class IniFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class TRecipeReplies;
class TReplyHexView;

// What the page needs of the window.  Every call comes on the GUI thread.
class IRecipeHost {
public:
    virtual ~IRecipeHost() = default;
    // Runs a handler of the page as the window runs its own: an error that
    // escapes it is shown in the error box.
    virtual void RecipeRun(const std::function<void()>& handler) = 0;
    virtual int32_t RecipeOutDevice() = 0;         // the output port in use
    virtual const TModelState& RecipeModel() = 0;  // what the last apply left
    virtual const TSynthTable& RecipeTable(int32_t& synthCount) = 0;
    virtual void RecipeLineOptions(bool& sonar, bool& number, bool& category) = 0;
    virtual IniFile* RecipeSettings() = 0;  // null after shutdown
    // A model was written into section "Synths<index>": the window takes it
    // into its table and model list.
    virtual void RecipeModelSaved(int index, bool added) = 0;
    // Selects the model of that name on the "Get Names" page and applies it.
    virtual void RecipeSelectModel(const std::string& name) = 0;
};

class TRecipePage : public QWidget {
    Q_OBJECT
public:
    // How long the page waits for a first reply block, and how long after
    // the latest block it takes the reply as complete.
    static constexpr int kReplyWaitMs = 2000;
    static constexpr int kQuietMs = 300;

    explicit TRecipePage(IRecipeHost& host, QWidget* parent = nullptr);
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

    // The handlers of the page's buttons.
    void btnIdentifyClick();
    void btnSendClick();
    void btnUseModelClick();
    void btnSaveModelClick();

    // The model "Save as model…" would write (name aside).
    TSynth Draft() const;

signals:
    void waitingChanged(bool waiting);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Wait { None, Identity, Reply };

    void BuildControls();
    void StartWait(Wait what);
    void SendRequest();
    void Poll();
    void FinishWait();
    void ShowIdentity(const std::vector<std::vector<uint8_t>>& blocks);
    void ShowReply(const std::vector<std::vector<uint8_t>>& blocks);
    void CheckRequest();
    void NameFieldChanged();
    void UpdatePreview();
    void SetStatus(const QString& text, bool problem = false);

    IRecipeHost& host_;
    std::shared_ptr<TRecipeReplies> replies_;
    Wait wait_ = Wait::None;
    QElapsedTimer waited_;
    qint64 lastBlockAt_ = 0;
    size_t blocksSeen_ = 0;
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
