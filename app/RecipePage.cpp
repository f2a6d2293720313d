// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecipePage.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/Handlers.h"
#include "app/OutputPortCheck.h"
#include "app/QtText.h"
#include "app/RecipeReplies.h"
#include "app/ReplyHexView.h"
#include "catalogue/DumpModel.h"
#include "catalogue/IdentityMatch.h"
#include "catalogue/IniFile.h"
#include "catalogue/ModelCheck.h"
#include "catalogue/ModelSection.h"
#include "dump/DumpProposal.h"
#include "harvest/ErrorText.h"
#include "harvest/NameLine.h"
#include "midi/Midi.h"
#include "sysex/HexBytes.h"
#include "sysex/Manufacturers.h"
#include "sysex/NameFieldProposal.h"

namespace {
// While a wait runs, the inbox is looked at every 50 ms.
constexpr int kPollMs = 50;
// Poll ends any wait this long after the request went out, however many blocks still arrive.
constexpr int kMostWaitMs = 10000;  // a synth that keeps sending is cut off here

// Four hex digits, zero-padded, in upper case: 0x1A2 shows as "01A2".
QString Code(uint16_t value) {
    return QStringLiteral("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

// Made without a parent; the layout it is added to takes it over.
QSpinBox* NumberBox(const char* name, int low, int high) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(low, high);
    return box;
}
}  // namespace

// Only the two timers are made here; the controls wait for Build on the first show. The pause
// timer fires once after a Program Change, the poll timer repeats.
TRecipePage::TRecipePage(TRecipeContext context, QWidget* parent)
    : QWidget(parent), context_(context), replies_(std::make_shared<TRecipeReplies>()) {
    setObjectName("tsRecipe");
    pauseTimer_ = new QTimer(this);
    pauseTimer_->setSingleShot(true);
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(kPollMs);
}

void TRecipePage::Build() {
    // Build runs once: setVisible calls it on every show, and later calls return here.
    if (built_) return;
    built_ = true;
    auto* page = new QVBoxLayout(this);
    BuildIdentify(page);
    BuildRequest(page);
    BuildReply(page);
    ConnectControls();
    // A model applied before the first show puts its keys in the boxes, and ShowBase does the
    // checking and the preview; otherwise the empty request is checked and the preview set.
    if (modelApplied_) {
        ShowBase();
        return;
    }
    CheckRequest();
    UpdatePreview();
}

void TRecipePage::setVisible(bool visible) {
    // Building before QWidget::setVisible gives the page its controls before it is first shown.
    if (visible) Build();
    QWidget::setVisible(visible);
}

TRecipePage::~TRecipePage() {
    // With signals blocked, the waitingChanged that StopWaiting may emit reaches no one while the
    // window is being torn down.
    blockSignals(true);  // the window may be half gone
    StopWaiting();
}

// Who is there.
void TRecipePage::BuildIdentify(QBoxLayout* page) {
    auto* identify = new QGroupBox(tr("Instrument"));
    auto* idLayout = new QGridLayout(identify);
    btnIdentify = new QPushButton(tr("Identify"));
    btnIdentify->setObjectName("btnIdentify");
    btnIdentify->setToolTip(tr("Sends the Universal Device Inquiry on the ports in use"));
    lIdentity = new QLabel(tr("Press Identify to ask the instrument who it is."));
    lIdentity->setObjectName("lIdentity");
    lIdentity->setWordWrap(true);
    lIdentity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cbIdentityModels = new QComboBox;
    cbIdentityModels->setObjectName("cbIdentityModels");
    // A long model name is cut short in the box, not the page made wider.
    cbIdentityModels->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbIdentityModels->setMinimumContentsLength(16);
    btnUseModel = new QPushButton(tr("Select on Get Names"));
    btnUseModel->setObjectName("btnUseModel");
    cbIdentityModels->hide();
    btnUseModel->hide();
    idLayout->addWidget(btnIdentify, 0, 0, Qt::AlignTop);
    idLayout->addWidget(lIdentity, 0, 1, 1, 2);
    idLayout->addWidget(cbIdentityModels, 1, 1);
    idLayout->addWidget(btnUseModel, 1, 2);
    idLayout->setColumnStretch(1, 1);
    page->addWidget(identify);
}

// The request and the wait for its reply.
void TRecipePage::BuildRequest(QBoxLayout* page) {
    auto* request = new QGroupBox(tr("Request"));
    auto* rq = new QGridLayout(request);
    edRequest = new QLineEdit;
    edRequest->setObjectName("edRequest");
    edRequest->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edRequest->setToolTip(tr("The request SysEx as hex text, F0 to F7"));
    // At its minimum of -1 the box reads "none", and btnSendClick then sends the request without a
    // Program Change.
    sbProgram = NumberBox("sbProgram", -1, 127);
    sbProgram->setSpecialValueText(tr("none"));
    sbProgram->setToolTip(
        tr("The program to select first with a Program Change (none: send "
           "only the request)"));
    btnSend = new QPushButton(tr("Send"));
    btnSend->setObjectName("btnSend");
    pbWait = new QProgressBar;
    pbWait->setObjectName("pbWait");
    // The bar counts milliseconds up to kReplyWaitMs; Poll caps its value there even when the wait
    // goes on longer.
    pbWait->setRange(0, kReplyWaitMs);
    pbWait->setTextVisible(true);
    pbWait->setFormat(tr("waiting"));
    pbWait->hide();
    rq->addWidget(edRequest, 0, 0, 1, 5);
    rq->addWidget(new QLabel(tr("Program:")), 1, 0);
    rq->addWidget(sbProgram, 1, 1);
    rq->addWidget(btnSend, 1, 2);
    rq->addWidget(pbWait, 1, 3, 1, 2);
    rq->setColumnStretch(4, 1);
    page->addWidget(request);

    lStatus = new QLabel;
    lStatus->setObjectName("lStatus");
    lStatus->setWordWrap(true);
    page->addWidget(lStatus);
}

// The reply, the name field in it, the line it makes, saving the model.
void TRecipePage::BuildReply(QBoxLayout* page) {
    hexReply = new TReplyHexView;
    hexReply->setObjectName("hexReply");
    hexReply->setPlaceholderText(
        tr("The reply blocks appear here. Select the name's bytes with "
           "the mouse to set where the name lies."));
    page->addWidget(hexReply, 1);

    auto* field = new QHBoxLayout;
    // The start ranges over the offsets of one reply window, the size up to the window's whole
    // length.
    sbNameStart = NumberBox("sbNameStart", 0, kReplyWindowSize - 1);
    sbNameSize = NumberBox("sbNameSize", 0, kReplyWindowSize);
    sbNameBlock = NumberBox("sbNameBlock", 0, kReplyWindowSize);
    sbBlocks = NumberBox("sbBlocks", 0, kReplyWindowSize);
    field->addWidget(new QLabel(tr("Name at")));
    field->addWidget(sbNameStart);
    field->addWidget(new QLabel(tr("size")));
    field->addWidget(sbNameSize);
    field->addWidget(new QLabel(tr("in block")));
    field->addWidget(sbNameBlock);
    field->addWidget(new QLabel(tr("of")));
    field->addWidget(sbBlocks);
    field->addStretch(1);
    page->addLayout(field);

    lProposal = new QLabel;
    lProposal->setObjectName("lProposal");
    lProposal->setWordWrap(true);
    page->addWidget(lProposal);

    auto* preview = new QHBoxLayout;
    auto* previewCaption = new QLabel(tr("Preview:"));
    QFont bold = previewCaption->font();
    bold.setBold(true);
    previewCaption->setFont(bold);
    lPreview = new QLabel;
    lPreview->setObjectName("lPreview");
    lPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lPreview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview->addWidget(previewCaption);
    preview->addWidget(lPreview, 1);
    page->addLayout(preview);

    btnSaveModel = new QPushButton(tr("Save as model…"));
    btnSaveModel->setObjectName("btnSaveModel");
    page->addWidget(btnSaveModel, 0, Qt::AlignRight);
}

void TRecipePage::ConnectControls() {
    // Each wrapped handler runs through context_.handlers.Run, so what it throws (a send to a
    // missing port, an empty model name) is reported there; the timers' handlers go the same way.
    auto run = [this](void (TRecipePage::*handler)()) {
        return [this, handler] { context_.handlers.Run([this, handler] { (this->*handler)(); }); };
    };
    connect(btnIdentify, &QPushButton::clicked, this, run(&TRecipePage::btnIdentifyClick));
    connect(btnSend, &QPushButton::clicked, this, run(&TRecipePage::btnSendClick));
    connect(edRequest, &QLineEdit::returnPressed, this, run(&TRecipePage::btnSendClick));
    connect(btnUseModel, &QPushButton::clicked, this, run(&TRecipePage::btnUseModelClick));
    connect(btnSaveModel, &QPushButton::clicked, this, run(&TRecipePage::btnSaveModelClick));
    connect(pauseTimer_, &QTimer::timeout, this, run(&TRecipePage::SendRequest));
    connect(pollTimer_, &QTimer::timeout, this, run(&TRecipePage::Poll));
    // Checking the request and redrawing the preview run directly, outside the handlers' guard.
    connect(edRequest, &QLineEdit::textChanged, this, [this] { CheckRequest(); });
    connect(sbProgram, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
    for (QSpinBox* box : {sbNameStart, sbNameSize, sbNameBlock, sbBlocks})
        connect(box, &QSpinBox::valueChanged, this, [this] { NameFieldChanged(); });
    // The three boxes are set with filling_ on, so their valueChanged does not redraw after each
    // one; a single NameFieldChanged follows with all three in place.
    connect(hexReply, &TReplyHexView::bytesSelected, this, [this](int block, int start, int size) {
        filling_ = true;
        sbNameBlock->setValue(block);
        sbNameStart->setValue(start);
        sbNameSize->setValue(size);
        filling_ = false;
        NameFieldChanged();
    });
}

bool TRecipePage::Waiting() const {
    return wait_ != Wait::None;
}

// The timers and the inbox are stopped on every call; the controls are given back only when a wait
// was running, so a second call does nothing more.
void TRecipePage::StopWaiting() {
    pauseTimer_->stop();
    pollTimer_->stop();
    replies_->Close();
    if (wait_ == Wait::None) return;
    wait_ = Wait::None;
    pbWait->hide();
    btnIdentify->setEnabled(true);
    // With Waiting() now false, CheckRequest enables Send again when the request is valid.
    CheckRequest();
    emit waitingChanged(false);
}

void TRecipePage::ModelApplied() {
    // The applied model becomes the base that Draft starts from; before Build, ShowBase is left
    // for Build to call.
    base_ = context_.models.applied.current;
    modelApplied_ = true;
    if (built_) ShowBase();
}

void TRecipePage::ShowBase() {
    filling_ = true;
    edRequest->setText(ToQt(base_.RequestBytes));
    // The program box takes StartPatch only when it lies in 0..127; any other value shows as 0,
    // not as "none".
    sbProgram->setValue(base_.StartPatch >= 0 && base_.StartPatch <= 127 ? base_.StartPatch : 0);
    sbNameStart->setValue(base_.NameStartPos);
    sbNameSize->setValue(base_.NameSize);
    sbNameBlock->setValue(base_.NameSyxBlk);
    sbBlocks->setValue(base_.NumSysexBlocks);
    filling_ = false;
    CheckRequest();
    NameFieldChanged();
}

TSynth TRecipePage::Draft() const {
    TSynth m = base_;
    // Before Build there are no boxes, so the draft is the base as it stands.
    if (!built_) return m;
    m.RequestBytes = edRequest->text().toStdString();
    m.NameStartPos = sbNameStart->value();
    m.NameSize = sbNameSize->value();
    m.NameSyxBlk = sbNameBlock->value();
    m.NumSysexBlocks = sbBlocks->value();
    // The Identity key is replaced only once Identify has found an identity.
    if (!identity_.empty()) m.Identity = HexBytes(identity_);
    if (dumpProposal_) {
        // A bank dump: its names every NameStride bytes of each block.
        SetDumpKeys(m, dumpProposal_->layout);
        // A dump model reads its names from the first block, and NumOfNames is names per block
        // times blocks: 64 names in each of 2 blocks give "128", multiplied in 64 bits.
        m.NameSyxBlk = 1;
        m.NumOfNames = std::to_string(int64_t{m.NamesPerBlock} * m.NumSysexBlocks);
    }
    return m;
}

void TRecipePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdatePreview();  // the options may have changed on the "Get Names" page
}

void TRecipePage::SetStatus(const QString& text, bool problem) {
    lStatus->setText(text);
    QPalette p = lStatus->palette();
    // A problem shows in dark red; any other status in the page's own text colour.
    p.setColor(QPalette::WindowText,
               problem ? QColor(190, 0, 0) : palette().color(QPalette::WindowText));
    lStatus->setPalette(p);
}

// ---------------------------------------------------------------------------
// The request

void TRecipePage::CheckRequest() {
    const std::string text = edRequest->text().toStdString();
    // The text must both parse as hex bytes and have the SysEx form to count as valid.
    const bool valid = HexTextBytes(text).has_value() && IsSysExHexText(text);
    edRequest->setProperty("invalid", !valid);
    QPalette p = edRequest->palette();
    p.setColor(QPalette::Base, valid ? palette().color(QPalette::Base) : QColor(255, 200, 200));
    edRequest->setPalette(p);
    // Send stays disabled for an invalid request and for the whole of a wait.
    btnSend->setEnabled(valid && !Waiting());
    // The field's colour and the button follow every change, but the status line is left alone
    // while boxes are being filled or a wait shows its own status.
    if (filling_ || Waiting()) return;
    if (!valid) {
        SetStatus(tr("The request is no SysEx hex text: only hex digits and blanks, two digits a "
                     "byte, can be sent."),
                  true);
        return;
    }
    // Only the first problem found is shown.
    const std::vector<std::string> problems = SysExTextProblems(text);
    SetStatus(problems.empty() ? QString() : tr("The request %1").arg(ToQt(problems.front())),
              !problems.empty());
}

void TRecipePage::btnSendClick() {
    if (Waiting()) return;
    const std::string text = edRequest->text().toStdString();
    // Enter in the request field reaches here even while Send is disabled, so the request is
    // checked again before anything is sent.
    if (!HexTextBytes(text) || !IsSysExHexText(text)) {
        CheckRequest();  // shown as invalid; nothing goes out
        return;
    }
    // The wait starts before anything is sent so the buttons are disabled at once;
    // SendWhileWaiting ends it again when the send throws.
    StartWait(Wait::Reply);
    const int program = sbProgram->value();
    if (program < 0) {
        SendRequest();
        return;
    }
    SendWhileWaiting([this, program] {
        const int32_t channel = context_.models.applied.channelIndex;
        // The Program Change status byte is 0xC0 plus the channel's low four bits: channel index 2
        // gives 0xC2, followed by the program number.
        MidiOutput().Send(context_.ports.output, static_cast<uint8_t>(0xC0 + (channel & 0x0F)),
                          static_cast<uint8_t>(program), 0);
    });
    pbWait->setFormat(tr("Program Change, a pause"));
    // The request follows after the base model's SleepTime in milliseconds, a negative value
    // counting as 0, when the pause timer calls SendRequest.
    pauseTimer_->start(std::max(0, base_.SleepTime));
}

void TRecipePage::SendRequest() {
    // The request goes out only while a reply wait is running, so a pause timer that fires after
    // the wait has ended sends nothing.
    if (wait_ != Wait::Reply) return;
    SendWhileWaiting([this] {
        MidiOutput().SendSysEx(context_.ports.output, edRequest->text().toStdString());
    });
    // The reply clock starts once the request is out, so the pause after a Program Change does not
    // count against the wait.
    WaitForAnswer(tr("waiting for the reply"));
}

// ---------------------------------------------------------------------------
// Identify

void TRecipePage::btnIdentifyClick() {
    if (Waiting()) return;
    StartWait(Wait::Identity);
    SendWhileWaiting([this] {
        TMemoryStream request;
        // The inquiry's bytes are copied into a stream for SendSysEx.
        request.Write(IdentityRequest().data(), IdentityRequest().size());
        MidiOutput().SendSysEx(context_.ports.output, request);
    });
    WaitForAnswer(tr("waiting for the answer"));
}

void TRecipePage::ShowIdentity(const std::vector<std::vector<uint8_t>>& blocks) {
    identityModels_.clear();
    cbIdentityModels->clear();
    // Earlier model choices are cleared and hidden first, so an identify that finds nothing leaves
    // none on show.
    cbIdentityModels->hide();
    btnUseModel->hide();
    std::optional<IdentityReply> reply;
    for (const auto& block : blocks)
        if ((reply = ParseIdentityReply(block))) break;
    if (!reply) {
        lIdentity->setText(
            blocks.empty()
                ? tr("No Identity Reply within %1 s. Older synths do not answer the inquiry: "
                     "check the ports on the \"Midi I/O\" page and the synth's SysEx receive "
                     "switch, or go on with a request below.")
                      .arg(kReplyWaitMs / 1000)
                : tr("The answer is no Identity Reply: %1").arg(ToQt(HexBytes(blocks.front()))));
        return;
    }
    const IdentityReply& r = *reply;
    const size_t at = r.manufacturer.size();
    // identity_ keeps the manufacturer ID and the four bytes after it (family and member, two
    // bytes each): 5 bytes for a one-byte ID, 7 for a three-byte one.
    identity_.assign(r.identity.begin(), r.identity.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::string maker = ManufacturerName(r.manufacturer);
    QString text =
        tr("Manufacturer: %1 (%2)\nFamily %3 (%4), member %5 (%6), version %7")
            .arg(maker.empty() ? tr("not in the table") : ToQt(maker),
                 ToQt(HexBytes(r.manufacturer)),
                 ToQt(HexBytes({r.identity[at], r.identity[at + 1]})), Code(r.family),
                 ToQt(HexBytes({r.identity[at + 2], r.identity[at + 3]})), Code(r.member),
                 r.version.empty() ? QStringLiteral("-") : ToQt(HexBytes(r.version)));
    // The device ID is added only when the reply carries one.
    if (r.deviceId) text += tr(", device ID %1").arg(ToQt(HexBytes({*r.deviceId})));
    const TSynthTable& table = *context_.models.synths;
    // The combo box gets the matching names in the same order as identityModels_, so its current
    // index picks the same name there.
    for (int i : ModelsMatchingIdentity(table, context_.models.synthCount, r))
        identityModels_.push_back(table[static_cast<size_t>(i)].Name);
    if (identityModels_.empty()) {
        text += "\n" + tr("No model has this Identity yet; \"Save as model…\" gives it "
                          "Identity=%1.")
                           .arg(ToQt(HexBytes(identity_)));
    } else {
        text += "\n" + tr("Models for it:");
        for (const std::string& name : identityModels_) cbIdentityModels->addItem(ToQt(name));
        cbIdentityModels->show();
        btnUseModel->show();
    }
    lIdentity->setText(text);
}

void TRecipePage::btnUseModelClick() {
    const int i = cbIdentityModels->currentIndex();
    // An empty box has index -1, which this check turns away along with any index past the list.
    if (i < 0 || i >= static_cast<int>(identityModels_.size())) return;
    emit modelChosen(identityModels_[static_cast<size_t>(i)]);
}

// ---------------------------------------------------------------------------
// Waiting: a timer looks at the inbox; the window never blocks.

void TRecipePage::StartWait(Wait what) {
    // The inbox is opened and the block count and time reset before any byte goes out, so the
    // first block of the answer is counted.
    replies_->Open();
    wait_ = what;
    blocksSeen_ = 0;
    lastBlockAt_ = 0;
    btnIdentify->setEnabled(false);
    btnSend->setEnabled(false);
    pbWait->setValue(0);
    pbWait->show();
    SetStatus(QString());
    emit waitingChanged(true);
}

// An output index outside the output set throws before the send; on any exception the wait ends,
// since nothing went out, and the exception goes on to the handler that called.
void TRecipePage::SendWhileWaiting(const std::function<void()>& send) {
    try {
        RequireOutputPort(context_.ports.output);
        send();
    } catch (...) {
        StopWaiting();  // nothing went out: no answer to wait for
        throw;
    }
}

void TRecipePage::WaitForAnswer(const QString& what) {
    // waited_ is restarted here, at the send, not when the wait began.
    waited_.start();
    pbWait->setFormat(what);
    pollTimer_->start();
}

void TRecipePage::Poll() {
    if (wait_ == Wait::None) return;
    const qint64 elapsed = waited_.elapsed();
    const size_t count = replies_->Count();
    // A new block count records when the last block came; the quiet time is measured from there.
    if (count != blocksSeen_) {
        blocksSeen_ = count;
        lastBlockAt_ = elapsed;
        pbWait->setFormat(count == 1 ? tr("1 block") : tr("%1 blocks").arg(count));
    }
    pbWait->setValue(static_cast<int>(std::min<qint64>(elapsed, kReplyWaitMs)));
    // A wait ends with nothing after kReplyWaitMs, kQuietMs after the latest block once one has
    // come, or at kMostWaitMs in any case: blocks at 300 and 800 ms end it at 800 ms plus
    // kQuietMs.
    const bool done = (count == 0 && elapsed >= kReplyWaitMs) ||
                      (count > 0 && elapsed - lastBlockAt_ >= kQuietMs) || elapsed >= kMostWaitMs;
    if (done) FinishWait();
}

void TRecipePage::FinishWait() {
    // The kind of wait is kept before StopWaiting clears wait_; the inbox is closed before its
    // blocks are read.
    const Wait what = wait_;
    replies_->Close();
    const std::vector<std::vector<uint8_t>> blocks = replies_->Blocks();
    StopWaiting();
    if (what == Wait::Identity) ShowIdentity(blocks);
    if (what == Wait::Reply) ShowReply(blocks);
}

// ---------------------------------------------------------------------------
// The reply, the name field and the preview

void TRecipePage::ShowReply(const std::vector<std::vector<uint8_t>>& blocks) {
    // No blocks changes the status only; the last reply, its view and its proposal stay.
    if (blocks.empty()) {
        SetStatus(tr("No reply within %1 s. Check that the synth's MIDI OUT reaches the input "
                     "port and the output port its MIDI IN (\"Midi I/O\" page); many synths "
                     "answer only requests with their own device ID (a byte of the request, "
                     "often 10 or 7F); and turn on receiving System Exclusive in the synth's "
                     "MIDI settings.")
                      .arg(kReplyWaitMs / 1000),
                  true);
        return;
    }
    reply_ = blocks;
    hexReply->SetBlocks(reply_);
    filling_ = true;
    // The blocks box takes the reply's block count with filling_ on, so the preview is drawn once
    // at the end.
    sbBlocks->setValue(static_cast<int>(reply_.size()));
    filling_ = false;
    const NameFieldProposal p = ProposeNameField(reply_);
    lProposal->setText(p.found ? tr("The name is probably \"%1\": at %2, %3 bytes, in block %4.")
                                     .arg(ToQt(p.run.text))
                                     .arg(p.nameStartPos)
                                     .arg(p.nameSize)
                                     .arg(p.nameSyxBlk)
                               : tr("No block holds a printable run."));
    // The first block that yields a bank dump layout decides it, and its text replaces the
    // name-field proposal.
    dumpProposal_.reset();
    for (const std::vector<uint8_t>& block : reply_)
        if ((dumpProposal_ = ProposeDumpLayout(block))) break;
    if (dumpProposal_) {
        const TDumpLayout& l = dumpProposal_->layout;
        lProposal->setText(tr("A bank dump: %1 names every %2 bytes, the first at %3 of the data "
                              "(which begin at byte %4), %5 bytes each. Save as model keeps "
                              "these keys.")
                               .arg(l.namesPerBlock)
                               .arg(l.nameStride)
                               .arg(l.nameStartPos)
                               .arg(l.dataStart)
                               .arg(l.nameSize));
    }
    SetStatus(reply_.size() == 1 ? tr("1 block came back.")
                                 : tr("%1 blocks came back.").arg(reply_.size()));
    // One redraw of the name field and the preview with the new reply and boxes.
    NameFieldChanged();
}

void TRecipePage::NameFieldChanged() {
    if (filling_) return;
    hexReply->SetNameField(sbNameBlock->value(), sbNameStart->value(), sbNameSize->value());
    UpdatePreview();
}

void TRecipePage::UpdatePreview() {
    // lPreview is null until Build, yet showEvent and the program box call here.
    if (filling_ || lPreview == nullptr) return;
    if (reply_.empty()) {
        lPreview->setText(tr("(send a request first)"));
        return;
    }
    const TSynth draft = Draft();
    if (dumpProposal_) {
        // The first names, as a run of the model would list them.
        const TRunOptions& options = context_.models.options;
        QStringList lines;
        // At most three names, numbered on from StartPatch: a StartPatch of 0 gives patches 0, 1
        // and 2.
        for (size_t k = 0; k < dumpProposal_->names.size() && k < 3; ++k)
            lines << ToQt(ComposeLine(TPatchRecord{static_cast<int32_t>(draft.StartPatch + k),
                                                   dumpProposal_->names[k], std::nullopt},
                                      draft, options.sonar, options.number));
        lPreview->setText(lines.join("\n"));
        return;
    }
    const int block = draft.NameSyxBlk;
    // Blocks are counted from 1: 0, or a number above the reply's block count, shows a note
    // instead.
    if (block < 1 || block > static_cast<int>(reply_.size())) {
        lPreview->setText(tr("(the reply has no block %1)").arg(block));
        return;
    }
    TReplyWindow window{};
    const std::vector<uint8_t>& bytes = reply_[static_cast<size_t>(block - 1)];
    // The window starts zeroed: a shorter block leaves zeros after it, a longer one is cut at the
    // window's size.
    std::memcpy(window.data(), bytes.data(), std::min(bytes.size(), window.size()));
    const TRunOptions& options = context_.models.options;
    // The program box's number when one is set, else the model's StartPatch.
    const int32_t patch = sbProgram->value() >= 0 ? sbProgram->value() : draft.StartPatch;
    try {
        lPreview->setText(ToQt(ComposeNameLine(window, draft, patch, options.sonar, options.number,
                                               options.category,
                                               context_.models.applied.categoryNames)));
    } catch (...) {
        lPreview->setText(ToQt(MessageOf(std::current_exception())));
    }
}

// ---------------------------------------------------------------------------
// Save as model…

void TRecipePage::btnSaveModelClick() {
    IniFile* ini = context_.settings.ini.get();
    // Without a settings file open there is nowhere to write, and the click does nothing.
    if (ini == nullptr) return;
    QInputDialog ask(this);
    ask.setObjectName("ModelNameDialog");
    ask.setWindowTitle(tr("Save as model"));
    ask.setLabelText(tr("Name of the model in the model list:"));
    ask.setTextValue(ToQt(base_.Name));
    if (ask.exec() != QDialog::Accepted) return;
    TSynth model = Draft();
    model.Name = ask.textValue().trimmed().toStdString();
    // A name that is empty after trimming throws, and the handlers report it; nothing is written.
    if (model.Name.empty()) throw EModelSectionError(tr("A model needs a name.").toStdString());

    const int existing = FindModelSection(*ini, model.Name);
    if (existing >= 0) {
        QMessageBox box(QMessageBox::Question, tr("Save as model"),
                        tr("The settings file has a model named \"%1\" already. Replace it?")
                            .arg(ToQt(model.Name)),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName("ReplaceModelBox");
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) return;
        // The model list knows the model by its name as written: a name that
        // differs in letter case only keeps the spelling it has.
        model.Name = ini->ReadString("Synths" + std::to_string(existing), "Name", model.Name);
    }
    // With an existing index the section is replaced; with -1 a new one is written.
    const TSavedModel saved = WriteModelSection(*ini, model, existing);
    TakeSavedModel(*ini, saved);
    SetStatus(tr("Saved as model \"%1\" in section [Synths%2] of %3.")
                  .arg(ToQt(model.Name))
                  .arg(saved.index)
                  .arg(ToQt(ini->EffectivePath())));
}

void TRecipePage::TakeSavedModel(IniFile& ini, const TSavedModel& saved) {
    // An index outside the model table is written to the file but not taken into the list in
    // memory.
    if (saved.index < 0 || saved.index >= kMaxSynths) return;
    TModelCatalogue& models = context_.models;
    TSynth& entry = (*models.synths)[static_cast<size_t>(saved.index)];
    // The entry is read back from the file, so the list holds what was written.
    entry = ReadSynth(ini, saved.index);
    if (!saved.added) return;
    // The count only grows to cover the new index: a count of 5 and an index of 7 give 8; only an
    // added model is announced.
    models.synthCount = std::max(models.synthCount, saved.index + 1);
    emit modelAdded(entry.Name);
}
