// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Main.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>
#include <utility>
#include <vector>

#include "app/AboutBox.h"
#include "app/GetNamesPage.h"
#include "app/MidiPortsPage.h"
#include "app/QtText.h"
#include "app/RecipePage.h"
#include "app/RecipeReplies.h"
#include "app/RunBridge.h"
#include "app/SettingsFallback.h"
#include "app/StartUpReads.h"
#include "catalogue/IniFile.h"
#include "catalogue/SettingsPreload.h"
#include "harvest/ErrorText.h"
#include "midi/ReplyRouter.h"

TfPatchscribe* fPatchscribe = nullptr;

TfPatchscribe::TfPatchscribe(std::string settingsPath, QWidget* parent)
    : TfPatchscribe(std::make_unique<TStartUpReads>(std::move(settingsPath)), parent) {}

TfPatchscribe::TfPatchscribe(std::unique_ptr<TStartUpReads> reads, QWidget* parent)
    : QWidget(parent), run_(std::make_unique<TRun>()), reads_(std::move(reads)) {
    settings_.path = reads_->SettingsPath();
    fPatchscribe = this;
    SetMessageParent(this);
    runEvents_ = new TRunBridge(this);
    BuildPages();
    ConnectPages();
    run_->Subscribe(runEvents_);
    try {
        FormCreate();
    } catch (...) {
        PresentMessage(TMessageKind::Error, ToQt(MessageOf(std::current_exception())));
    }
    if (!models_.synths) models_.synths = std::make_unique<TSynthTable>();  // a step failed before
    pcMain->setCurrentWidget(tsGetName);
}

TfPatchscribe::~TfPatchscribe() {
    if (!destroyed_) FormDestroy();
    if (fPatchscribe == this) fPatchscribe = nullptr;
}

void TfPatchscribe::BuildPages() {
    setObjectName("fPatchscribe");
    setWindowTitle("Patchscribe");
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

    // Each page is given what it uses of what the window holds.  The pages
    // measure no text while they are made: they are made while the font
    // configuration may still be read.  The page in front is made in the
    // window's font from the start.
    tsMidiInOut = new TMidiPortsPage({handlers_, ports_});
    tsRecipe = new TRecipePage({handlers_, ports_, models_, settings_});
    tsGetName = new TGetNamesPage({handlers_, settings_, models_, ports_, *run_, *runEvents_}, this);
    // No widget has measured text yet.
    reads_->WaitForFonts();
    tsGetName->BuildNameList();
    // The page in front is added first, so that no other page is laid out
    // before the window shows.
    pcMain->addTab(tsGetName, "Get Names");
    pcMain->insertTab(0, tsMidiInOut, "Midi I/O");
    pcMain->addTab(tsRecipe, tr("Recipe"));

    resize(400, 560);
    AddWindowMenu(this, pcMain, [this] {
        return settings_.ini ? settings_.ini->FilesInUse() : IniFile(settings_.path).FilesInUse();
    });
    tsGetName->AddShortcuts(this);
    setAcceptDrops(true);
}

// What one page does that another shows.
void TfPatchscribe::ConnectPages() {
    connect(tsMidiInOut, &TMidiPortsPage::outputChosen, this,
            [this](int32_t device) { run_->SetOutputDevice(device); });
    connect(tsGetName, &TGetNamesPage::modelApplied, tsRecipe, &TRecipePage::ModelApplied);
    // The "Recipe" page rests during a run, and no run starts while it waits
    // for a reply.
    connect(tsGetName, &TGetNamesPage::runShown, tsRecipe,
            [this](bool inProgress) { tsRecipe->setEnabled(!inProgress); });
    connect(tsRecipe, &TRecipePage::waitingChanged, tsGetName, &TGetNamesPage::HoldRequests);
    connect(tsRecipe, &TRecipePage::modelAdded, tsGetName, &TGetNamesPage::AddModelName);
    connect(tsRecipe, &TRecipePage::modelChosen, tsGetName, &TGetNamesPage::SelectModel);
}

// The replies of the input: while the "Recipe" page waits for a reply, the
// blocks are the page's; else a run in progress takes them.  Errors the MIDI
// layer meets on its callback thread end a run and go to the error box.
void TfPatchscribe::RouteReplies() {
    router_ = std::make_unique<TReplyRouter>();
    router_->Subscribe([recipe = tsRecipe->Replies()](
                           const uint8_t* data, size_t size) { return recipe->Offer(data, size); },
                       {}, -1);
    TRun* run = run_.get();
    router_->Subscribe(
        [run](const uint8_t* data, size_t size) { return run->OfferBlock(data, size); },
        [run](const std::string& message) { run->MidiFailed(message); });
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TfPatchscribe::FormCreate() {
    // 1. The category list.
    models_.applied.categoryNames.clear();
    // 2. The port lists, in device-number order (creates the device sets).
    tsMidiInOut->ShowPorts();
    // 3. The replies of the input.  4. The run starts idle.
    RouteReplies();
    // 5. The settings file.  6. and 7. Remembered options, the model table,
    // the first model of the list.
    LoadSettingsFile();
    IniFile& ini = *settings_.ini;

    // 8. and 9. The input port, then the output port.
    tsMidiInOut->OpenRemembered(TPortSide::Input, TPreferences(ini).Port(TPortSide::Input));
    tsMidiInOut->OpenRemembered(TPortSide::Output, TPreferences(ini).Port(TPortSide::Output));

    // 10. The remembered model, applied.
    tsGetName->SelectRemembered();
    reads_.reset();
}

// The read started with the window, when it went well; else the file is
// read here, and a per-user file that cannot be read leaves the installed
// file's models (the installed file is never written).
void TfPatchscribe::LoadSettingsFile() {
    std::optional<TSettingsRead> read;
    if (std::unique_ptr<TSettingsPreload> preload = reads_ ? reads_->TakeSettings() : nullptr) {
        try {
            read = preload->Take();
        } catch (...) {
            // Read again below, where the error is met again and told.
        }
    }
    if (read) {
        settings_.ini = std::move(read->ini);
        models_.synths = std::move(read->synths);
        tsGetName->ShowLoaded(read->loaded, std::move(read->sortedNames));
        return;
    }
    settings_.ini = std::make_unique<IniFile>(settings_.path);
    models_.synths = std::make_unique<TSynthTable>();
    IniFile& ini = *settings_.ini;
    TLoadedSettings loaded;
    const std::optional<std::string> unread = LoadSkippingBrokenUserLayer(
        ini, [&] { loaded = LoadSettings(ini, *models_.synths); },
        [this] { settings_.rememberChoices = false; });
    if (unread) PresentMessage(TMessageKind::Error, ToQt(*unread));
    std::vector<std::string> names = loaded.names;
    SortModelNames(names);
    tsGetName->ShowLoaded(loaded, std::move(names));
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
    if (std::optional<TPreferences> choices = settings_.Choices())
        tsMidiInOut->RememberPorts(*choices, errors);
    // Nothing of the run may act any more, not even while the error box below
    // runs its own event loop.
    run_->Unsubscribe(runEvents_);
    QObject::disconnect(runEvents_, nullptr, nullptr, nullptr);
    settings_.ini.reset();
    models_.applied.categoryNames.clear();
    if (errors.Last()) PresentMessage(TMessageKind::Error, ToQt(MessageOf(errors.Last())));
}

// ---------------------------------------------------------------------------
// The "Get Names" page, as the tests and a dropped file reach it

void TfPatchscribe::btnSendSysExClick() {
    tsGetName->btnSendSysExClick();
}

void TfPatchscribe::OpenDumpFile(const std::string& path) {
    tsGetName->OpenDumpFile(path);
}

const std::string& TfPatchscribe::LastSynthBank() const {
    return tsGetName->LastSynthBank();
}

std::string TfPatchscribe::ModelListText() const {
    return tsGetName->ModelListText();
}

void TfPatchscribe::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (firstFrameOut_) return;
    firstFrameOut_ = true;
    // The pages behind are built once the first frame is out (or when
    // first shown, if that comes sooner).
    QTimer::singleShot(0, tsRecipe, [this] { tsRecipe->Build(); });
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
    handlers_.Run([this, path] { OpenDumpFile(path); });
}
