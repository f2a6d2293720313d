// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/AboutBox.h"
#include "app/MidiPortsPage.h"
#include "app/Controls.h"
#include "app/Looks.h"
#include "app/ModelTitle.h"
#include "app/OpenDump.h"
#include "app/QtText.h"
#include "app/QuitSignals.h"
#include "app/RecipeReplies.h"
#include "app/RunBridge.h"
#include "app/RunProgress.h"
#include "app/SaveAs.h"
#include "app/SettingsFallback.h"
#include "catalogue/IniFile.h"
#include "harvest/ErrorText.h"
#include "harvest/NameLine.h"
#include "midi/Midi.h"
#include "midi/ReplyRouter.h"

TfPatchscribe* fPatchscribe = nullptr;

namespace {
const char* const kTitle = "Patchscribe";
}  // namespace

TfPatchscribe::TfPatchscribe(std::string settingsPath, QWidget* parent)
    : QWidget(parent),
      settingsPath_(settingsPath.empty() ? LocateSettings(SettingsPathFor(ExecutablePath()))
                                         : std::move(settingsPath)),
      synths(std::make_unique<TSynthTable>()),
      run_(std::make_unique<TRun>()) {
    fPatchscribe = this;
    SetMessageParent(this);
    BuildControls();
    runEvents_ = new TRunBridge(this);
    connect(runEvents_, &TRunBridge::stateChanged, this,
            [this](int state) { ShowRunState(static_cast<TRunState>(state)); });
    connect(runEvents_, &TRunBridge::lineAdded, this, &TfPatchscribe::AppendLine);
    connect(runEvents_, &TRunBridge::patchAsked, this, [this](int position, int total, int patch) {
        RunProgress->ShowPatch(position, total, ToQt(PatchNumberText(model_.current, patch)));
    });
    // Always queued: a box must not open inside the run's event.
    connect(runEvents_, &TRunBridge::ended, this, &TfPatchscribe::ShowRunEnd, Qt::QueuedConnection);
    connect(
        runEvents_, &TRunBridge::error, this,
        [](const QString& text) { PresentMessage(TMessageKind::Error, text); },
        Qt::QueuedConnection);
    run_->Subscribe(runEvents_);
    try {
        FormCreate();
    } catch (...) {
        PresentMessage(TMessageKind::Error, ToQt(MessageOf(std::current_exception())));
    }
    pcMain->setCurrentWidget(tsGetName);
}

TfPatchscribe::~TfPatchscribe() {
    if (!destroyed_) FormDestroy();
    if (fPatchscribe == this) fPatchscribe = nullptr;
}

void TfPatchscribe::BuildControls() {
    setObjectName("fPatchscribe");
    setWindowTitle(kTitle);
    QFont base = font();
    base.setFamily("Sans Serif");
    base.setStyleHint(QFont::SansSerif);
    base.setPointSize(8);
    setFont(base);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName("pcMain");
    outer->addWidget(pcMain);

    tsMidiInOut = new TMidiPortsPage({handlers_, ports_});
    pcMain->addTab(tsMidiInOut, "Midi I/O");
    connect(tsMidiInOut, &TMidiPortsPage::outputChosen, this,
            [this](int32_t device) { run_->SetOutputDevice(device); });

    // "Get Names": model, options, the request button and the list.
    tsGetName = new QWidget;
    tsGetName->setObjectName("tsGetName");
    auto* gn = new QVBoxLayout(tsGetName);
    lSynthType = new TModelTitleLabel("Synth Name");
    lSynthType->setObjectName("lSynthType");
    lSynthType->setAlignment(Qt::AlignCenter);
    SetLook(lSynthType, true, 12);
    SetColours(lSynthType, QColor(0, 0, 255), QColor());
    gn->addWidget(lSynthType);

    auto* optionsRow = new QHBoxLayout;
    auto* options = new QVBoxLayout;
    Label3 = new QLabel("Include...");
    Label3->setObjectName("Label3");
    SetLook(Label3, true);
    options->addWidget(Label3);
    auto* boxes = new QHBoxLayout;
    cbSonar = new QCheckBox("Sonar");
    cbSonar->setObjectName("cbSonar");
    cbIncludeNumber = new QCheckBox("Number");
    cbIncludeNumber->setObjectName("cbIncludeNumber");
    cbCat = new QCheckBox("Category");
    cbCat->setObjectName("cbCat");
    for (QCheckBox* box : {cbSonar, cbIncludeNumber, cbCat}) {
        SetLook(box, true);
        box->setChecked(true);
        boxes->addWidget(box);
    }
    KeepPlaceWhenHidden(cbCat);
    cbCat->hide();  // shown by an apply whose model has categories
    boxes->addStretch(1);
    options->addLayout(boxes);
    optionsRow->addLayout(options, 1);
    lFullClipboard = new QLabel(" Now in clipboard ! ");
    lFullClipboard->setObjectName("lFullClipboard");
    lFullClipboard->setAlignment(Qt::AlignCenter);
    lFullClipboard->setMargin(3);
    SetLook(lFullClipboard, true, 12);
    SetColours(lFullClipboard, QColor(192, 192, 192), QColor(255, 0, 0));
    KeepPlaceWhenHidden(lFullClipboard);
    lFullClipboard->hide();
    optionsRow->addWidget(lFullClipboard, 0, Qt::AlignVCenter);
    gn->addLayout(optionsRow);

    // The model list's band; during a run it shows the run's progress instead.
    auto* band = new QGridLayout;
    band->setContentsMargins(0, 0, 0, 0);
    gn->addLayout(band);
    lSynthBank = new QLabel("Synth Banks");
    lSynthBank->setObjectName("lSynthBank");
    SetLook(lSynthBank, true);
    KeepPlaceWhenHidden(lSynthBank);
    band->addWidget(lSynthBank, 0, 0);
    cbModel = new TModelComboBox;
    cbModel->setObjectName("cbModel");
    cbModel->setMaxVisibleItems(20);
    cbModel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbModel->setMinimumContentsLength(24);
    KeepPlaceWhenHidden(cbModel);
    band->addWidget(cbModel, 1, 0);
    RunProgress = new TRunProgress;
    RunProgress->hide();
    band->addWidget(RunProgress, 0, 0, 2, 1);

    lNotes = new QLabel;
    lNotes->setObjectName("lNotes");
    lNotes->setAlignment(Qt::AlignCenter);
    lNotes->setWordWrap(true);
    lNotes->setMargin(3);
    lNotes->setFixedWidth(320);
    SetLook(lNotes, true);
    SetColours(lNotes, QColor(255, 255, 0), QColor(0, 0, 160));
    lNotes->hide();  // shown by an apply whose model has notes
    gn->addWidget(lNotes, 0, Qt::AlignHCenter);

    btnSendSysEx = new QPushButton("Get Names");
    btnSendSysEx->setObjectName("btnSendSysEx");
    SetLook(btnSendSysEx, true, 10);
    SetColours(btnSendSysEx, QColor(255, 0, 0), QColor());
    btnSendSysEx->setMinimumHeight(28);
    btnSaveAs = new QPushButton(tr("Save As…"));
    btnSaveAs->setObjectName("btnSaveAs");
    btnSaveAs->setMinimumHeight(28);
    btnSaveAs->setEnabled(false);
    btnOpenDump = new QPushButton(tr("Open…"));
    btnOpenDump->setObjectName("btnOpenDump");
    btnOpenDump->setToolTip(tr("Show the names in a dump file (.syx); a file dropped on the window opens too"));
    btnOpenDump->setMinimumHeight(28);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSendSysEx, 1);
    buttons->addWidget(btnOpenDump);
    buttons->addWidget(btnSaveAs);
    gn->addLayout(buttons);

    NameList = new QPlainTextEdit;
    NameList->setObjectName("NameList");
    NameList->setLineWrapMode(QPlainTextEdit::NoWrap);
    NameList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gn->addWidget(NameList, 1);
    pcMain->addTab(tsGetName, "Get Names");

    // "Recipe": writing a model with the mouse.  A run cannot start while
    // the page waits for a reply.
    tsRecipe = new TRecipePage(*this);
    pcMain->addTab(tsRecipe, tr("Recipe"));
    connect(tsRecipe, &TRecipePage::waitingChanged, this,
            [this](bool waiting) { btnSendSysEx->setEnabled(!waiting); });

    resize(400, 560);
    AddWindowMenu(this, pcMain,
                  [this] { return ini ? ini->FilesInUse() : IniFile(settingsPath_).FilesInUse(); });

    // A run in progress takes the options for the lines that follow.
    connect(cbCat, &QCheckBox::toggled, this, [this](bool on) {
        categoryOn_ = on && cbCat->isEnabled();
        if (run_) run_->SetOptions(Options());
        RunHandler([this] { cbCatClick(); });
    });
    connect(cbIncludeNumber, &QCheckBox::toggled, this, [this](bool on) {
        numberOn_ = on;
        if (run_) run_->SetOptions(Options());
        RunHandler([this] { cbIncludeNumberClick(); });
    });
    connect(cbSonar, &QCheckBox::toggled, this, [this](bool on) {
        sonarOn_ = on;
        if (run_) run_->SetOptions(Options());
        RunHandler([this] { cbSonarClick(); });
    });
    connect(cbModel, &TModelComboBox::userChanged, this,
            [this] { RunHandler([this] { cbModelChange(); }); });
    connect(cbModel, &TModelComboBox::closedUp, this,
            [this] { RunHandler([this] { cbModelCloseUp(); }); });
    connect(btnSendSysEx, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnSendSysExClick(); }); });
    connect(btnSaveAs, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnSaveAsClick(); }); });
    connect(btnOpenDump, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnOpenDumpClick(); }); });
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, [this] {
        if (btnOpenDump->isEnabled()) RunHandler([this] { btnOpenDumpClick(); });
    });
    setAcceptDrops(true);
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        if (btnSaveAs->isEnabled()) RunHandler([this] { btnSaveAsClick(); });
    });
}

TRunOptions TfPatchscribe::Options() const {
    return TRunOptions{sonarOn_, numberOn_, categoryOn_};
}

std::string TfPatchscribe::ModelListText() const {
    const int i = cbModel->currentIndex();
    if (i < 0 || i >= static_cast<int>(modelNames_.size())) return {};
    return modelNames_[static_cast<size_t>(i)];
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TfPatchscribe::FormCreate() {
    // 1. The category list.
    model_.categoryNames.clear();

    // 2. The port lists, in device-number order (creates the device sets).
    tsMidiInOut->ShowPorts();

    // 3. The replies of the input: while the "Recipe" page waits for a
    // reply, the blocks are the page's; else a run in progress takes them.
    // Errors the MIDI layer meets on its callback thread end a run and go to
    // the error box.
    router_ = std::make_unique<TReplyRouter>();
    router_->Subscribe([recipe = tsRecipe->Replies()](
                           const uint8_t* data, size_t size) { return recipe->Offer(data, size); },
                       {}, -1);
    TRun* run = run_.get();
    router_->Subscribe(
        [run](const uint8_t* data, size_t size) { return run->OfferBlock(data, size); },
        [run](const std::string& message) { run->MidiFailed(message); });

    // 4. The run starts idle.

    // 5. The settings file.
    ini = std::make_unique<IniFile>(settingsPath_);

    // 6. Remembered options and the model table.
    // A per-user file that cannot be read leaves the installed file's models.
    TLoadedSettings loaded;
    const std::optional<std::string> unread = LoadSkippingBrokenUserLayer(
        *ini, [&] { loaded = LoadSettings(*ini, *synths); },
        [this] { rememberChoices_ = false; });  // the installed file is never written
    if (unread) PresentMessage(TMessageKind::Error, ToQt(*unread));
    lastSynthBank = loaded.lastSynthBank;
    SetChecked(cbCat, loaded.checkCategory);
    SetChecked(cbIncludeNumber, loaded.checkNumber);
    SetChecked(cbSonar, loaded.checkSonar);
    synthCount = loaded.synthCount;
    for (const std::string& name : loaded.names) AddModelName(name);

    // 7. The first model of the list.
    if (cbModel->count() > 0) cbModel->SetSelectedSilently(0);

    // 8. and 9. The input port, then the output port.
    tsMidiInOut->OpenRemembered(TPortSide::Input, TPreferences(*ini).Port(TPortSide::Input));
    tsMidiInOut->OpenRemembered(TPortSide::Output, TPreferences(*ini).Port(TPortSide::Output));

    // 10. The remembered model, applied.
    const int remembered = FindModelNameIgnoreCase(modelNames_, lastSynthBank);
    if (remembered >= 0) cbModel->SetSelectedSilently(remembered);
    cbModelCloseUp();
}

void TfPatchscribe::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    TStepErrors errors;
    tsRecipe->StopWaiting();
    // A run in progress ends here: later steps send nothing, and no event
    // of it follows.
    run_->EndForShutdown();
    tsMidiInOut->ClosePorts(errors);
    // No reply reaches the run or the page from now on.
    router_.reset();

    if (ini && rememberChoices_) tsMidiInOut->RememberPorts(TPreferences(*ini), errors);
    // Nothing of the run may act any more, not even while the error box below
    // runs its own event loop.
    run_->Unsubscribe(runEvents_);
    disconnect(runEvents_, nullptr, this, nullptr);
    ini.reset();
    model_.categoryNames.clear();
    if (errors.Last()) PresentMessage(TMessageKind::Error, ToQt(MessageOf(errors.Last())));
}

// ---------------------------------------------------------------------------
// Ports and options

void TfPatchscribe::WriteOption(TLineOption option, bool checked) {
    if (ini && rememberChoices_) TPreferences(*ini).SetOption(option, checked);
}

void TfPatchscribe::cbCatClick() {
    WriteOption(TLineOption::Category, cbCat->isChecked());
}
void TfPatchscribe::cbIncludeNumberClick() {
    WriteOption(TLineOption::Number, cbIncludeNumber->isChecked());
}
void TfPatchscribe::cbSonarClick() {
    WriteOption(TLineOption::Sonar, cbSonar->isChecked());
}

// ---------------------------------------------------------------------------
// Models

void TfPatchscribe::cbModelCloseUp() {
    if (!ini) return;
    // The "Recipe" page starts from what the apply left, even a part of it.
    // The labels show as far as the apply got, even when it fails.
    struct Tell {
        TfPatchscribe* window;
        ~Tell() {
            window->ShowModelLook();
            window->tsRecipe->ModelApplied();
        }
    } tell{this};
    ApplyModel(ModelListText(), *synths, synthCount, *ini, OutDeviceIndex(), model_);
}

void TfPatchscribe::cbModelChange() {
    const int found = FindModelNameIgnoreCase(modelNames_, ModelListText());
    if (found >= 0) {
        cbModel->SetSelectedSilently(found);
        cbModelCloseUp();
    }
    lastSynthBank = ModelListText();
    if (ini && rememberChoices_) TPreferences(*ini).SetLastModel(lastSynthBank);
}

// ---------------------------------------------------------------------------
// The run

void TfPatchscribe::btnSendSysExClick() {
    if (tsRecipe->Waiting()) return;
    // As the page shows the run: a press while it shows a run in progress
    // asks that run to stop, even if its end is on its way.
    if (shownState_ == TRunState::Running || shownState_ == TRunState::Cancelling) {
        run_->Cancel();
        return;
    }
    TRunSetup setup{model_.current, model_.channelIndex, model_.categoryNames, OutDeviceIndex(),
                    Options()};
    run_->Start(setup);
}

void TfPatchscribe::btnOpenDumpClick() {
    const QString path = AskForDumpFile(this);
    if (!path.isEmpty()) OpenDumpFile(path.toStdString());
}

void TfPatchscribe::OpenDumpFile(const std::string& path) {
    if (shownState_ == TRunState::Running || shownState_ == TRunState::Cancelling) return;
    const TOpenedDump opened = ReadOpenedDump(path, model_, Options());
    NameList->clear();
    listHasLines_ = false;
    std::string clipboard;
    for (const std::string& line : opened.names.lines) {
        AppendLine(ToQt(line));
        clipboard += line + "\r\n";
    }
    opened_ = opened.names;
    QGuiApplication::clipboard()->setText(ToQt(clipboard));
    QTextCursor cursor(NameList->document());
    cursor.movePosition(QTextCursor::End);
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    NameList->setTextCursor(cursor);
    NameList->verticalScrollBar()->setValue(0);
    btnSaveAs->setEnabled(true);
    lFullClipboard->setVisible(true);
    std::string warnings;
    for (const std::string& w : opened.warnings) warnings += (warnings.empty() ? "" : "\n") + w;
    if (!warnings.empty()) PresentMessage(TMessageKind::Notice, ToQt(path + ": " + warnings));
}

void TfPatchscribe::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TfPatchscribe::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    const std::string path = urls.front().toLocalFile().toStdString();
    RunHandler([this, path] { OpenDumpFile(path); });
}

void TfPatchscribe::btnSaveAsClick() {
    if (opened_) {
        SaveNamesAs(this, ini.get(), *opened_);
        return;
    }
    TExportInput input;
    input.records = run_->Records();
    input.model = model_.current;
    input.number = numberOn_;
    input.lines = run_->Lines();
    SaveNamesAs(this, ini.get(), input);
}

// ---------------------------------------------------------------------------
// The run's events

void TfPatchscribe::ShowRunState(TRunState state) {
    if (state == TRunState::Ended) return;  // shown with the end (ShowRunEnd)
    shownState_ = state;
    if (state != TRunState::Running) return;
    lFullClipboard->setVisible(false);
    NameList->clear();
    listHasLines_ = false;
    opened_.reset();
    btnSaveAs->setEnabled(false);
    btnSendSysEx->setText("Cancel");
    SetModelListVisible(false);
}

void TfPatchscribe::AppendLine(const QString& line) {
    if (listHasLines_ && NameList->document()->isEmpty()) {
        // The list holds one empty line, which Qt counts as no text.
        QTextCursor cursor(NameList->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(line);
    } else {
        NameList->appendPlainText(line);
    }
    listHasLines_ = true;
}

void TfPatchscribe::ShowRunEnd(const TRunResult& result) {
    shownState_ = TRunState::Ended;
    if (result.clipboard) {
        // The whole list is selected, seen from its top, and copied.
        QGuiApplication::clipboard()->setText(ToQt(*result.clipboard));
        QTextCursor cursor(NameList->document());
        cursor.movePosition(QTextCursor::End);
        cursor.setPosition(0, QTextCursor::KeepAnchor);
        NameList->setTextCursor(cursor);
        NameList->verticalScrollBar()->setValue(0);
        btnSaveAs->setEnabled(!result.records.empty());
        lFullClipboard->setVisible(true);
        SetModelListVisible(true);
    }
    btnSendSysEx->setText("Request");
    if (!result.notice.empty()) PresentMessage(TMessageKind::Notice, ToQt(result.notice));
    SetModelListVisible(true);
}

void TfPatchscribe::SetModelListVisible(bool visible) {
    cbModel->setVisible(visible);
    tsRecipe->setEnabled(visible);  // the "Recipe" page rests during a run
    lSynthBank->setVisible(!cbModel->isHidden());
    if (!visible) RunProgress->Restart();
    RunProgress->setVisible(cbModel->isHidden());
}

void TfPatchscribe::ShowModelLook() {
    const TModelLook& look = model_.look;
    if (look.labelsSet) {
        cbCat->setVisible(look.categoryBoxVisible);
        QFont f = lSynthType->font();
        f.setPointSize(ModelTitlePointSize(look.fontSize));
        lSynthType->setFont(f);
        lNotes->setText(ToQt(look.notes));
        lNotes->setVisible(!look.notes.empty());
    }
    if (look.caption) lSynthType->setText(ToQt(*look.caption));
}

// ---------------------------------------------------------------------------
// Start-up: ticking a box runs its option step, whose error ends the
// start-up like any other.

void TfPatchscribe::SetChecked(QCheckBox* box, bool checked) {
    handlers_.RunAsStartUp([box, checked] { box->setChecked(checked); });
}

void TfPatchscribe::AddModelName(const std::string& name) {
    // Equal names keep their reading order.
    const auto at = std::upper_bound(modelNames_.begin(), modelNames_.end(), name, ModelNameLess);
    const int position = static_cast<int>(at - modelNames_.begin());
    modelNames_.insert(at, name);
    cbModel->InsertSilently(position, ToQt(name));
}

// ---------------------------------------------------------------------------
// IRecipeHost

const TSynthTable& TfPatchscribe::RecipeTable(int32_t& count) {
    count = synthCount;
    return *synths;
}

void TfPatchscribe::RecipeLineOptions(bool& sonar, bool& number, bool& category) {
    sonar = sonarOn_;
    number = numberOn_;
    category = categoryOn_;
}

void TfPatchscribe::RecipeModelSaved(int index, bool added) {
    if (!ini || index < 0 || index >= kMaxSynths) return;
    (*synths)[static_cast<size_t>(index)] = ReadSynth(*ini, index);
    if (!added) return;
    synthCount = std::max(synthCount, index + 1);
    AddModelName((*synths)[static_cast<size_t>(index)].Name);
}

void TfPatchscribe::RecipeSelectModel(const std::string& name) {
    const int found = FindModelNameIgnoreCase(modelNames_, name);
    if (found < 0) return;
    cbModel->SetSelectedSilently(found);
    cbModelChange();
}
