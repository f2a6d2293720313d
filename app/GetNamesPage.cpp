// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GetNamesPage.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Controls.h"
#include "app/Handlers.h"
#include "app/Looks.h"
#include "app/Messages.h"
#include "app/ModelTitle.h"
#include "app/OpenDump.h"
#include "app/OutputPortCheck.h"
#include "app/QtText.h"
#include "app/RetryNote.h"
#include "app/RunBridge.h"
#include "app/RunProgress.h"
#include "app/SaveAs.h"
#include "harvest/NameLine.h"

// Builds the title, the model band and the buttons, then connects them. The name list is added
// later by BuildNameList, which appends it to this page's box layout.
TGetNamesPage::TGetNamesPage(TGetNamesContext context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("tsGetName");
    auto* page = new QVBoxLayout(this);
    BuildTitleAndOptions(page);
    BuildModelBand(page);
    BuildButtons(page);
    ConnectControls();
    ConnectRun();
}

void TGetNamesPage::BuildTitleAndOptions(QBoxLayout* page) {
    lSynthType = new TModelTitleLabel("Synth Name");
    lSynthType->setObjectName("lSynthType");
    lSynthType->setAlignment(Qt::AlignCenter);
    SetLook(lSynthType, true, 12);
    SetColours(lSynthType, QColor(0, 0, 255), QColor());
    page->addWidget(lSynthType);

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
    // The boxes start ticked before ConnectControls runs, so these setChecked calls raise no
    // option step.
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
    page->addLayout(optionsRow);
}

// lSynthBank takes row 0 and cbModel row 1, while RunProgress spans both rows of the same column,
// so SetModelListVisible can swap the list and the progress in one place.
void TGetNamesPage::BuildModelBand(QBoxLayout* page) {
    // The model list's band; during a run it shows the run's progress instead.
    auto* band = new QGridLayout;
    band->setContentsMargins(0, 0, 0, 0);
    page->addLayout(band);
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
    // The fixed width makes long notes wrap into more lines instead of widening the page.
    lNotes->setFixedWidth(320);
    SetLook(lNotes, true);
    SetColours(lNotes, QColor(255, 255, 0), QColor(0, 0, 160));
    lNotes->hide();  // shown by an apply whose model has notes
    page->addWidget(lNotes, 0, Qt::AlignHCenter);
}

void TGetNamesPage::BuildButtons(QBoxLayout* page) {
    btnSendSysEx = new QPushButton("Get Names");
    btnSendSysEx->setObjectName("btnSendSysEx");
    SetLook(btnSendSysEx, true, 10);
    SetColours(btnSendSysEx, QColor(255, 0, 0), QColor());
    btnSendSysEx->setMinimumHeight(28);
    btnSaveAs = new QPushButton(tr("Save As…"));
    btnSaveAs->setObjectName("btnSaveAs");
    btnSaveAs->setMinimumHeight(28);
    // Save As stays disabled until a run ends with records or a dump file is opened.
    btnSaveAs->setEnabled(false);
    btnOpenDump = new QPushButton(tr("Open…"));
    btnOpenDump->setObjectName("btnOpenDump");
    btnOpenDump->setToolTip(
        tr("Show the names in a dump file (.syx); a file dropped on the window opens too"));
    btnOpenDump->setMinimumHeight(28);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSendSysEx, 1);
    buttons->addWidget(btnOpenDump);
    buttons->addWidget(btnSaveAs);
    page->addLayout(buttons);
    lRetries = new TRetryNote;
    page->addWidget(lRetries);
}

void TGetNamesPage::BuildNameList() {
    // A text editor lays out its empty document as it is made, in the
    // application's font, then again in its own.  Made while the
    // application's font is the page's, it loads and lays out one font, not
    // two (the application's font is in no widget of the first frame).
    const QFont applicationFont = QGuiApplication::font();
    QGuiApplication::setFont(font());
    NameList = new QPlainTextEdit(this);
    QGuiApplication::setFont(applicationFont);
    NameList->setObjectName("NameList");
    NameList->setLineWrapMode(QPlainTextEdit::NoWrap);
    NameList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The stretch factor of 1 gives the list the page's remaining height.
    static_cast<QBoxLayout*>(layout())->addWidget(NameList, 1);
}

void TGetNamesPage::ConnectControls() {
    THandlerGuard& handlers = context_.handlers;
    // Wraps a member handler so that it runs through the handler guard; the guard is part of
    // context_, which the page holds.
    auto run = [&handlers, this](void (TGetNamesPage::*handler)()) {
        return [&handlers, this, handler] { handlers.Run([this, handler] { (this->*handler)(); }); };
    };
    // A run in progress takes the options for the lines that follow.
    connect(cbCat, &QCheckBox::toggled, this,
            [this](bool on) { OptionToggled(TLineOption::Category, on); });
    // A toggle goes straight to OptionToggled, so a run in progress gets the new options at once;
    // OptionToggled sends only the settings write through the guard.
    connect(cbIncludeNumber, &QCheckBox::toggled, this,
            [this](bool on) { OptionToggled(TLineOption::Number, on); });
    connect(cbSonar, &QCheckBox::toggled, this,
            [this](bool on) { OptionToggled(TLineOption::Sonar, on); });
    connect(cbModel, &TModelComboBox::userChanged, this, run(&TGetNamesPage::cbModelChange));
    connect(cbModel, &TModelComboBox::closedUp, this, run(&TGetNamesPage::cbModelCloseUp));
    connect(btnSendSysEx, &QPushButton::clicked, this, run(&TGetNamesPage::btnSendSysExClick));
    connect(btnSaveAs, &QPushButton::clicked, this, run(&TGetNamesPage::btnSaveAsClick));
    connect(btnOpenDump, &QPushButton::clicked, this, run(&TGetNamesPage::btnOpenDumpClick));
}

// Each key checks its button's enabled state first, so Ctrl+O or Ctrl+S does nothing the disabled
// button would not.
void TGetNamesPage::AddShortcuts(QWidget* window) {
    auto* open = new QShortcut(QKeySequence::Open, window);
    connect(open, &QShortcut::activated, this, [this] {
        if (btnOpenDump->isEnabled()) context_.handlers.Run([this] { btnOpenDumpClick(); });
    });
    auto* save = new QShortcut(QKeySequence::Save, window);
    connect(save, &QShortcut::activated, this, [this] {
        if (btnSaveAs->isEnabled()) context_.handlers.Run([this] { btnSaveAsClick(); });
    });
}

void TGetNamesPage::ConnectRun() {
    TRunBridge* events = &context_.runEvents;
    connect(events, &TRunBridge::stateChanged, this,
            [this](int state) { ShowRunState(static_cast<TRunState>(state)); });
    connect(events, &TRunBridge::lineAdded, this, &TGetNamesPage::AppendLine);
    connect(events, &TRunBridge::patchAsked, this, [this](int position, int total, int patch) {
        // The progress shows the patch number as the applied model writes it.
        RunProgress->ShowPatch(position, total,
                               ToQt(PatchNumberText(context_.models.applied.current, patch)));
    });
    // Always queued: a box must not open inside the run's event.
    connect(events, &TRunBridge::ended, this, &TGetNamesPage::ShowRunEnd, Qt::QueuedConnection);
    connect(
        events, &TRunBridge::error, this,
        [](const QString& text) { PresentMessage(TMessageKind::Error, text); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Start-up

void TGetNamesPage::ShowLoaded(const TLoadedSettings& loaded,
                               std::vector<std::string> namesInListOrder) {
    // The remembered bank is selected later, by SelectRemembered.
    lastSynthBank_ = loaded.lastSynthBank;
    // Ticking a box runs its option step, whose error ends the start-up.
    const std::pair<QCheckBox*, bool> ticks[] = {{cbCat, loaded.checkCategory},
                                                 {cbIncludeNumber, loaded.checkNumber},
                                                 {cbSonar, loaded.checkSonar}};
    // The boxes start ticked, and Qt raises toggled only on a change, so only a setting that is
    // false runs an option step. The init-captures copy the structured bindings into the lambda.
    for (const auto& [box, checked] : ticks)
        context_.handlers.RunAsStartUp([box = box, checked = checked] { box->setChecked(checked); });
    context_.models.synthCount = loaded.synthCount;
    // In the list's order; equal names keep their reading order.
    modelNames_ = std::move(namesInListOrder);
    QStringList items;
    items.reserve(static_cast<qsizetype>(modelNames_.size()));
    for (const std::string& name : modelNames_) items << ToQt(name);
    // SetItemsSilently leaves nothing selected. The first item is then selected without
    // userChanged, and no model is applied until SelectRemembered.
    cbModel->SetItemsSilently(items);
    if (cbModel->count() > 0) cbModel->SetSelectedSilently(0);
}

void TGetNamesPage::SelectRemembered() {
    // An unknown remembered name leaves the first item selected; cbModelCloseUp then applies
    // whichever item is selected.
    const int remembered = FindModelNameIgnoreCase(modelNames_, lastSynthBank_);
    if (remembered >= 0) cbModel->SetSelectedSilently(remembered);
    cbModelCloseUp();
}

// ---------------------------------------------------------------------------
// Options and models

void TGetNamesPage::OptionToggled(TLineOption option, bool on) {
    TRunOptions& options = context_.models.options;
    // Category is on only while its box is both ticked and enabled.
    if (option == TLineOption::Category) options.category = on && cbCat->isEnabled();
    if (option == TLineOption::Number) options.number = on;
    if (option == TLineOption::Sonar) options.sonar = on;
    context_.run.SetOptions(options);
    if (option == TLineOption::Category) context_.handlers.Run([this] { cbCatClick(); });
    if (option == TLineOption::Number) context_.handlers.Run([this] { cbIncludeNumberClick(); });
    if (option == TLineOption::Sonar) context_.handlers.Run([this] { cbSonarClick(); });
}

void TGetNamesPage::cbCatClick() {
    // The choice is written only when Choices() gives a settings object.
    if (auto choices = context_.settings.Choices())
        choices->SetOption(TLineOption::Category, cbCat->isChecked());
}
void TGetNamesPage::cbIncludeNumberClick() {
    if (auto choices = context_.settings.Choices())
        choices->SetOption(TLineOption::Number, cbIncludeNumber->isChecked());
}
void TGetNamesPage::cbSonarClick() {
    if (auto choices = context_.settings.Choices())
        choices->SetOption(TLineOption::Sonar, cbSonar->isChecked());
}

void TGetNamesPage::cbModelCloseUp() {
    IniFile* ini = context_.settings.ini.get();
    // Without a settings file nothing is applied, the labels keep their look and modelApplied is
    // not raised.
    if (!ini) return;
    // The "Recipe" page starts from what the apply left, even a part of it.
    // The labels show as far as the apply got, even when it fails.
    struct Tell {
        TGetNamesPage* page;
        // The destructor runs on every way out of ApplyModel, an exception included, so the labels
        // and the "Recipe" page always follow what the apply left.
        ~Tell() {
            page->ShowModelLook();
            emit page->modelApplied();
        }
    } tell{this};
    TModelCatalogue& models = context_.models;
    ApplyModel(ModelListText(), *models.synths, models.synthCount, *ini, context_.ports.output,
               models.applied);
}

void TGetNamesPage::cbModelChange() {
    // The model is applied only when the selected text is found in the list. The text is
    // remembered and written as the last model either way.
    const int found = FindModelNameIgnoreCase(modelNames_, ModelListText());
    if (found >= 0) {
        cbModel->SetSelectedSilently(found);
        cbModelCloseUp();
    }
    lastSynthBank_ = ModelListText();
    if (auto choices = context_.settings.Choices()) choices->SetLastModel(lastSynthBank_);
}

void TGetNamesPage::AddModelName(const std::string& name) {
    // Equal names keep their reading order.
    const auto at = std::upper_bound(modelNames_.begin(), modelNames_.end(), name, ModelNameLess);
    const int position = static_cast<int>(at - modelNames_.begin());
    modelNames_.insert(at, name);
    cbModel->InsertSilently(position, ToQt(name));
}

void TGetNamesPage::SelectModel(const std::string& name) {
    const int found = FindModelNameIgnoreCase(modelNames_, name);
    // An unknown name changes nothing; a known one is selected, applied and remembered like a
    // user's choice.
    if (found < 0) return;
    cbModel->SetSelectedSilently(found);
    cbModelChange();
}

std::string TGetNamesPage::ModelListText() const {
    const int i = cbModel->currentIndex();
    // With no selection (-1), the text is empty.
    if (i < 0 || i >= static_cast<int>(modelNames_.size())) return {};
    return modelNames_[static_cast<size_t>(i)];
}

void TGetNamesPage::ShowModelLook() {
    const TModelLook& look = context_.models.applied.look;
    // The box, font and notes change only when the apply set the labels; the caption is set
    // whenever the apply gave one. Empty notes hide the notes label.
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
// The run, Save As and dump files

bool TGetNamesPage::RunShown() const {
    // Cancelling counts as a shown run, so a press during it still cancels and a dump cannot open.
    return shownState_ == TRunState::Running || shownState_ == TRunState::Cancelling;
}

void TGetNamesPage::HoldRequests(bool held) {
    // While held, the Get Names button is disabled and its click handler returns at once.
    held_ = held;
    btnSendSysEx->setEnabled(!held);
}

void TGetNamesPage::btnSendSysExClick() {
    if (held_) return;
    // As the page shows the run: a press while it shows a run in progress
    // asks that run to stop, even if its end is on its way.
    if (RunShown()) {
        context_.run.Cancel();
        return;
    }
    const TModelState& model = context_.models.applied;
    // A run that listens for a dump sends nothing.
    if (model.current.ListenSeconds <= 0) RequireOutputPort(context_.ports.output);
    context_.run.Start(TRunSetup{model.current, model.channelIndex, model.categoryNames,
                                 context_.ports.output, context_.models.options});
}

void TGetNamesPage::btnOpenDumpClick() {
    const QString path = AskForDumpFile(window());
    // An empty path means the dialog was closed without a file.
    if (!path.isEmpty()) OpenDumpFile(path.toStdString());
}

void TGetNamesPage::OpenDumpFile(const std::string& path) {
    // Each line goes to the list and to the clipboard text with "\r\n". opened_ is kept so that
    // Save As saves the dump's names rather than the last run's. The warnings are joined by
    // newlines into one notice, led by the path.
    if (RunShown()) return;
    const TOpenedDump opened = ReadOpenedDump(path, context_.models.applied, context_.models.options);
    NameList->clear();
    listHasLines_ = false;
    std::string clipboard;
    for (const std::string& line : opened.names.lines) {
        AppendLine(ToQt(line));
        clipboard += line + "\r\n";
    }
    opened_ = opened.names;
    QGuiApplication::clipboard()->setText(ToQt(clipboard));
    ShowWholeListCopied();
    btnSaveAs->setEnabled(true);
    std::string warnings;
    for (const std::string& w : opened.warnings) warnings += (warnings.empty() ? "" : "\n") + w;
    if (!warnings.empty()) PresentMessage(TMessageKind::Notice, ToQt(path + ": " + warnings));
}

void TGetNamesPage::btnSaveAsClick() {
    IniFile* ini = context_.settings.ini.get();
    // An opened dump takes precedence over the run's records.
    if (opened_) {
        SaveNamesAs(window(), ini, *opened_);
        return;
    }
    TExportInput input;
    input.records = context_.run.Records();
    input.model = context_.models.applied.current;
    input.number = context_.models.options.number;
    input.lines = context_.run.Lines();
    SaveNamesAs(window(), ini, input);
}

void TGetNamesPage::ShowRunState(TRunState state) {
    // Cancelling only updates shownState_. Running clears the last result: the clipboard note,
    // retries, list, opened dump and Save As. It then turns the button into Cancel and shows the
    // progress in the model list's place.
    if (state == TRunState::Ended) return;  // shown with the end (ShowRunEnd)
    shownState_ = state;
    if (state != TRunState::Running) return;
    lFullClipboard->setVisible(false);
    lRetries->Clear();
    NameList->clear();
    listHasLines_ = false;
    opened_.reset();
    btnSaveAs->setEnabled(false);
    btnSendSysEx->setText("Cancel");
    SetModelListVisible(false);
}

void TGetNamesPage::AppendLine(const QString& line) {
    // listHasLines_ tells an empty first line apart from no line. If the first line is "" and the
    // next is "A", the "A" goes into a new block, so the list shows a blank line and then "A".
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

void TGetNamesPage::ShowRunEnd(const TRunResult& result) {
    shownState_ = TRunState::Ended;
    // Only a result with clipboard text fills the clipboard; Save As is enabled only when that
    // result has records.
    if (result.clipboard) {
        QGuiApplication::clipboard()->setText(ToQt(*result.clipboard));
        ShowWholeListCopied();
        btnSaveAs->setEnabled(!result.records.empty());
        SetModelListVisible(true);
    }
    btnSendSysEx->setText("Request");
    lRetries->ShowEnd(result);
    if (!result.notice.empty()) PresentMessage(TMessageKind::Notice, ToQt(result.notice));
    SetModelListVisible(true);
}

void TGetNamesPage::ShowWholeListCopied() {
    // The whole list is selected, seen from its top.
    QTextCursor cursor(NameList->document());
    cursor.movePosition(QTextCursor::End);
    // The anchor sits at the end and the cursor at 0, so the whole list is selected and the scroll
    // bar shows its top.
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    NameList->setTextCursor(cursor);
    NameList->verticalScrollBar()->setValue(0);
    lFullClipboard->setVisible(true);
}

void TGetNamesPage::SetModelListVisible(bool visible) {
    cbModel->setVisible(visible);
    emit runShown(!visible);  // the "Recipe" page rests during a run
    // isHidden reads the drop-down's own hidden state, not its ancestors', so the label and the
    // progress follow it even while the page itself is hidden.
    lSynthBank->setVisible(!cbModel->isHidden());
    if (!visible) RunProgress->Restart();
    RunProgress->setVisible(cbModel->isHidden());
}
