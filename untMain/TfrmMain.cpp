#include "untMain/TfrmMain.h"

#include <BuildInfo.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AudioIO/PagingOutputSettings.h"
#include "AudioIO/TAudioOut.h"
#include "onair/AirStream.h"
#include "platform/QtMessagePump.h"
#include "platform/WindowMessages.h"
#include "signal/Amplitude.h"
#include "signal/CallNumber.h"
#include "ui_TfrmMain.h"
#include "untMain/ButtonFocus.h"
#include "untMain/EntryFilter.h"
#include "untMain/EventFilters.h"
#include "untMain/FontSubstitutes.h"
#include "untMain/HandlerGuard.h"
#include "untMain/InfoLabel.h"
#include "untMain/MailHandler.h"
#include "untMain/MessageTexts.h"
#include "untMain/PlainGrooveStyle.h"
#include "untMain/SendQueue.h"

// The window's resources live in a static library; they are registered by name, from the global
// namespace, before the form first asks for its icon.
static void RegisterWindowResources() { Q_INIT_RESOURCE(tonkarel_window); }

namespace tonkarel::window {

namespace {
constexpr int RandomTimerInterval = 500;  // ms
// How often keying looks at the played position: well within a buffer (186 ms).
constexpr int KeyingTimerInterval = 20;  // ms

// The top-level window's place; the form itself carries only its size.
constexpr QPoint StoredPosition{246, 254};
constexpr Qt::WindowFlags WindowButtons = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                          Qt::WindowCloseButtonHint;

QString FromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

TfrmMain::TfrmMain(TReport report, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TfrmMain>()),
      pump_(std::make_unique<platform::TQtMessagePump>()),
      report_(report ? std::move(report) : DeferredMessageBox(this)) {
    // Errors raised in any handler, including those the device's notifications run, reach the operator.
    platform::SetDefaultErrorHandler([this](std::string_view text) {
        Report({std::string(HandlerErrorText), std::string(text)});
    });
    LoadForm();
    CreateAudio();
    WireEvents();
    RunGuarded([this] { FormCreate(this); });
}

TfrmMain::~TfrmMain() {
    RunGuarded([this] { FormDestroy(this); });
    // Nothing of the window may be reached from here on.
    audMain->OnStart = nullptr;
    audMain->OnStop = nullptr;
    audMain->OnFillBuffer = nullptr;
    platform::SetDefaultErrorHandler({});
}

void TfrmMain::LoadForm() {
    RegisterWindowResources();
    InstallFontSubstitutes();
    ui_->setupUi(this);
    setWindowFlags(WindowButtons);
    move(StoredPosition);

    btnStart = ui_->btnStart;
    btnStop = ui_->btnStop;
    GroupBox1 = ui_->GroupBox1;
    lstBuffer = ui_->lstBuffer;
    GroupBox2 = ui_->GroupBox2;
    txtNummer = ui_->txtNummer;
    btnAdd = ui_->btnAdd;
    chkPause = ui_->chkPause;
    lblInfo = ui_->lblInfo;
    chkZufall = ui_->chkZufall;
    barAmplitude = ui_->barAmplitude;
    grooveStyle_ = std::make_unique<TPlainGrooveStyle>();
    barAmplitude->setStyle(grooveStyle_.get());

    validator_ = MakeCallNumberValidator(*txtNummer);
    txtNummer->setValidator(validator_.get());
    lblInfo->setText(FromStd(InfoCaption(build::Version, build::ReleaseDate, build::Contact)));

    timer_ = std::make_unique<QTimer>(this);
    tmrZufall = timer_.get();
    tmrZufall->setObjectName(QStringLiteral("tmrZufall"));
    tmrZufall->setInterval(RandomTimerInterval);
}

void TfrmMain::CreateAudio() {
    audioOut_ = std::make_unique<audio::TAudioOut>(nullptr);
    audMain = audioOut_.get();
    audMain->LoadProperties(audio::PagingOutputSettings);
}

void TfrmMain::WireEvents() {
    sendQueue_ =
        std::make_unique<TSendQueue>(*lstBuffer, *chkPause, [this](std::string_view entry, std::string_view reason) {
            Report({EntryNotSentText(entry), std::string(reason)});
        });
    air_ = std::make_unique<onair::TAirStream>(*audMain, Signal, *sendQueue_);
    keyingTimer_ = std::make_unique<QTimer>(this);
    keyingTimer_->setInterval(KeyingTimerInterval);
    connect(keyingTimer_.get(), &QTimer::timeout, this, [this] { RunGuarded([this] { KeyingTick(); }); });

    auto onClick = [this](auto* control, void (TfrmMain::*handler)(QObject*)) {
        connect(control, &QAbstractButton::clicked, this,
                [this, control, handler] { RunGuarded([&] { (this->*handler)(control); }); });
    };
    onClick(btnStart, &TfrmMain::btnStartClick);
    onClick(btnStop, &TfrmMain::btnStopClick);
    onClick(btnAdd, &TfrmMain::btnAddClick);
    onClick(chkZufall, &TfrmMain::chkZufallClick);
    connect(tmrZufall, &QTimer::timeout, this, [this] { RunGuarded([this] { tmrZufallTimer(tmrZufall); }); });
    connect(barAmplitude, &QSlider::valueChanged, this,
            [this] { RunGuarded([this] { barAmplitudeChange(barAmplitude); }); });
    keyFilter_ = std::make_unique<TKeyPressFilter>(
        txtNummer, [this](QObject* sender, char& key) { txtNummerKeyPress(sender, key); });
    clickFilter_ = std::make_unique<TClickFilter>(lblInfo, [this](QObject* sender) { lblInfoClick(sender); });
    enterFilter_ =
        std::make_unique<TEnterClicksFilter>(std::initializer_list<QAbstractButton*>{btnStart, btnStop, btnAdd});

    audMain->OnStart = [this](platform::TObject* sender) { RunGuarded([&] { audMainStart(sender); }); };
    audMain->OnStop = [this](platform::TObject* sender) { RunGuarded([&] { audMainStop(sender); }); };
    audMain->OnFillBuffer = [this](std::uint8_t* buffer, std::int32_t& size) {
        return audMainFillBuffer(buffer, size);
    };
}

void TfrmMain::Report(const TOperatorMessage& message) const { report_(message); }

void TfrmMain::ReportDeviceError(std::string_view text, std::string_view more) const {
    TOperatorMessage message{std::string(text), audMain->LastError()};
    if (!more.empty()) message.Text += "\n\n" + std::string(more);
    Report(message);
}

void TfrmMain::ApplyRunControl() {
    // The entry field, where the operator goes on typing calls, takes the focus of a button that
    // greys out.
    SetButtonEnabled(*btnStart, run_.StartEnabled(), *txtNummer);
    SetButtonEnabled(*btnStop, run_.StopEnabled(), *txtNummer);
    // Switching on a running timer would restart its interval.
    if (run_.TimerEnabled() != tmrZufall->isActive()) {
        if (run_.TimerEnabled()) {
            tmrZufall->start();
        } else {
            tmrZufall->stop();
        }
    }
}

void TfrmMain::FormCreate(QObject* /*Sender*/) {
    Signal.ToneTable = signal::EurosignalToneTable;
    Signal.SampleRate = static_cast<std::uint16_t>(audMain->FrameRate());
    Signal.Amplitude = signal::DefaultAmplitude;
    random_.emplace(platform::TRandomGenerator::SeededFromClock());
    draw_ = [this](int from, int to) { return random_->Draw(from, to); };
}

void TfrmMain::FormDestroy(QObject* /*Sender*/) {
    // Stops at once and has the device give back every buffer before any of them is released.
    audMain->AbortPlay();
    // The transmitter is never left keyed when the window goes.
    air_->ReleaseKey();
}

void TfrmMain::KeyingTick() {
    // Only what is not yet done matters here; done calls are let go.
    air_->CatchUp();
    auto error = air_->AdvanceKey();
    if (!error) error = air_->TickKey();
    if (error) {
        KeyingFailed(error->Line());
        return;
    }
    if (air_->KeyFinished()) air_->ReleaseKey();
    if (!air_->KeyOpen()) keyingTimer_->stop();
}

void TfrmMain::KeyingFailed(const std::string& text) {
    run_.StopClicked();
    audMain->AbortPlay();
    TOperatorMessage message{std::string(KeyFailedText), text};
    // A key given up on has said so once, in `text`.
    if (const auto unkeyed = air_->ReleaseKey(); unkeyed && *unkeyed != text) message.Detail += "\n" + *unkeyed;
    if (const std::string returned = ReturnUnsentCalls(); !returned.empty()) message.Text += "\n\n" + returned;
    keyingTimer_->stop();
    ApplyRunControl();
    Report(message);
}

void TfrmMain::txtNummerKeyPress(QObject* Sender, char& Key) {
    if (Key == KeyReturn) btnAddClick(Sender);
    if (!IsEntryKey(Key)) Key = KeyDiscarded;
}

void TfrmMain::btnAddClick(QObject* /*Sender*/) {
    const std::string text = txtNummer->text().toStdString();
    // Anything short of a whole call number stays in the field for the operator to finish.
    if (!signal::IsCallNumber(text)) return;
    AppendCall(*lstBuffer, text);
    txtNummer->clear();
}

void TfrmMain::tmrZufallTimer(QObject* /*Sender*/) {
    for (const std::string& call : RandomCallStep(draw_)) AppendCall(*lstBuffer, call);
}

void TfrmMain::chkZufallClick(QObject* /*Sender*/) {
    run_.ZufallClicked(chkZufall->isChecked());
    ApplyRunControl();
}

void TfrmMain::btnStartClick(QObject* /*Sender*/) {
    fillFailureReported_ = false;
    air_->ReleaseKey();
    // The settings file as it is now, so that one mended since the last Start takes effect.
    if (const std::optional<TWindowSettings> settings = readSettings_ ? readSettings_() : std::nullopt) {
        // A bad settings file, an output it names that is none, or a key that cannot be opened
        // or set: nothing is sent.
        if (settings->Problem) {
            Report({std::string(SettingsFileBadText), *settings->Problem});
            return;
        }
        if (settings->DeviceProblem) {
            Report({std::string(DeviceNotOpenedText), *settings->DeviceProblem});
            return;
        }
        audMain->SetWaveDevice(settings->DeviceId);
        if (const auto refused = air_->OpenKey({}, settings->Ptt, settings->Keying)) {
            Report({std::string(KeyNotOpenedText), *refused});
            return;
        }
    }
    air_->Begin(0);
    // The sound stream is opened first and held, and keyed only once it stands: a device that
    // cannot be opened keys nothing at all.
    const bool keyOpen = air_->KeyOpen();
    if (keyOpen) audMain->SetPaused(true);
    const bool played = audMain->Play(&audMain);
    if (!played) {
        audMain->SetPaused(false);
        air_->ReleaseKey();
    }
    run_.StartClicked(chkZufall->isChecked(), played);
    ApplyRunControl();
    if (!played) {
        // The priming fills may have taken calls that the device then refused.
        ReportDeviceError(DeviceNotOpenedText, ReturnUnsentCalls());
        return;
    }
    if (!keyOpen) return;
    keyingTimer_->start();
    const auto refused = air_->KeyStreamStarting();
    audMain->SetPaused(false);
    // Stops the held stream before it has sounded, and puts its calls back.
    if (refused) KeyingFailed(*refused);
}

void TfrmMain::btnStopClick(QObject* /*Sender*/) {
    audMain->FinishPlay();
    run_.StopClicked();
    ApplyRunControl();
}

void TfrmMain::audMainStart(platform::TObject* /*Sender*/) {
    run_.DeviceOpened();
    ApplyRunControl();
}

void TfrmMain::audMainStop(platform::TObject* /*Sender*/) {
    // Every sample has been played: the tail runs, then the key comes up.
    air_->StreamEnded();
    const TCloseCause cause = run_.DeviceClosed();
    ApplyRunControl();
    // Only a failure closes the device without Stop (a refused write, most likely); nothing it
    // cut off is lost.
    if (cause == TCloseCause::Unexpected) {
        ReportDeviceError(DeviceFailedText, ReturnUnsentCalls());
    }
    // Once the component has finished with this notification.
    if (closeRequested_)
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!audMain->IsOpen()) {
        event->accept();
        return;
    }
    if (closeRequested_) {
        audMain->AbortPlay();
        event->accept();
        return;
    }
    // Calls still queued stay unsent; the window waits only for what the device already holds.
    closeRequested_ = true;
    audMain->FinishPlay();
    run_.CloseRequested();
    ApplyRunControl();
    event->ignore();
}

std::string TfrmMain::ReturnUnsentCalls() {
    // Put back once: a later report of the same close finds nothing left.
    const std::vector<std::string> calls = air_->TakeNotDone();
    if (calls.empty()) return {};
    ReturnCallsToTop(*lstBuffer, calls);
    return CallsReturnedText(calls);
}

bool TfrmMain::audMainFillBuffer(std::uint8_t* Buffer, std::int32_t& Size) {
    const std::span<std::uint8_t> buffer(Buffer, static_cast<std::size_t>(std::max<std::int32_t>(Size, 0)));
    air_->CatchUp();
    const auto failure = air_->Fill(buffer);
    // A fault that recurs at every refill is shown once per run, not five times a second.
    if (failure && !fillFailureReported_) {
        fillFailureReported_ = true;
        platform::ReportHandlerError(*failure);
    }
    return true;
}

void TfrmMain::barAmplitudeChange(QObject* /*Sender*/) {
    Signal.Amplitude = signal::AmplitudeForSliderPosition(barAmplitude->value());
}

void TfrmMain::lblInfoClick(QObject* /*Sender*/) {
    const QUrl link = MailLink(build::Contact);
    const std::string linkText = link.toString().toStdString();
    if (AskForMailProgram() == TMailProgram::None) {
        Report({std::string(NoMailProgramText), "No program is set for mailto: links (" + MailProgramQuery +
                                                    " names none), so " + linkText + " was not opened."});
        return;
    }
    if (!link.isValid() || !QDesktopServices::openUrl(link)) {
        Report({std::string(NoMailProgramText), "No program took the link " + linkText + "."});
    }
}

}  // namespace tonkarel::window
