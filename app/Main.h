// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: a shell of pages.  It owns what the pages share (the
// settings file, the models, the ports in use, the run and the routing of
// the input's replies), gives each page the parts it uses, connects the
// pages' signals, and runs the create and destroy steps in their order.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Handlers.h"
#include "app/Messages.h"
#include "app/PageContext.h"
#include "catalogue/ModelApply.h"
#include "harvest/Run.h"

class QTabWidget;
class TGetNamesPage;
class TMidiPortsPage;
class TRecipePage;
class TReplyRouter;
class TRunBridge;
class TStartUpReads;

class TfPatchscribe : public QWidget {
    Q_OBJECT
public:
    // settingsPath: the settings file; empty means the one beside the
    // executable, or the installed one (LocateSettings()).
    explicit TfPatchscribe(std::string settingsPath = {}, QWidget* parent = nullptr);
    // With the reads that the program's entry began (app/StartUpReads.h).
    explicit TfPatchscribe(std::unique_ptr<TStartUpReads> reads, QWidget* parent = nullptr);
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

    // The request button's handler and opening a dump file, as on the
    // "Get Names" page.
    void btnSendSysExClick();
    void OpenDumpFile(const std::string& path);

    // State the tests look at.
    int32_t InDeviceIndex() const { return ports_.input; }
    int32_t OutDeviceIndex() const { return ports_.output; }
    const TModelState& ModelState() const { return models_.applied; }
    const TRun& Run() const { return *run_; }
    const std::string& LastSynthBank() const;
    const std::string& SettingsPath() const { return settings_.path; }
    // The model list's text: its selected item, or empty.
    std::string ModelListText() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildPages();
    void ConnectPages();
    void RouteReplies();
    void LoadSettingsFile();

    // What the pages share.
    THandlerGuard handlers_;
    TWindowSettings settings_;
    TModelCatalogue models_;
    TPortsInUse ports_;
    std::unique_ptr<TRun> run_;
    TRunBridge* runEvents_ = nullptr;  // the run's events as signals
    std::unique_ptr<TReplyRouter> router_;
    std::unique_ptr<TStartUpReads> reads_;  // until the create step has taken them

    // The pages.
    QTabWidget* pcMain = nullptr;
    TMidiPortsPage* tsMidiInOut = nullptr;  // "Midi I/O"
    TGetNamesPage* tsGetName = nullptr;     // "Get Names"
    TRecipePage* tsRecipe = nullptr;        // "Recipe"

    bool destroyed_ = false;
    bool firstFrameOut_ = false;
};

extern TfPatchscribe* fPatchscribe;
