#pragma once
// The operator window: the send queue and its entry, Start and Stop, the queue pause, the level
// slider and the version-and-contact label, wired to the output component and the signal generator.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Component.h"
#include "platform/RandomGenerator.h"
#include "signal/SignalState.h"
#include "untMain/RandomCalls.h"
#include "untMain/Reporter.h"
#include "untMain/RunControl.h"
#include "untMain/WindowSettings.h"

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStyle;
class QTimer;
class QValidator;

namespace Ui {
class TfrmMain;
}

namespace tonkarel::audio {
class TAudioOut;
}
namespace tonkarel::platform {
class TQtMessagePump;
}
namespace tonkarel::onair {
class TAirStream;
}

namespace tonkarel::window {

class TSendQueue;
class TKeyPressFilter;
class TClickFilter;
class TEnterClicksFilter;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // Messages for the operator go to `report`; without one they appear in message boxes.
    explicit TfrmMain(TReport report = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The window's parts, in the order the stored description declares them. The widgets belong
    // to the window; audMain to the window as well.
    audio::TAudioOut* audMain = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QListWidget* lstBuffer = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* txtNummer = nullptr;
    QPushButton* btnAdd = nullptr;
    QCheckBox* chkPause = nullptr;
    QLabel* lblInfo = nullptr;
    QCheckBox* chkZufall = nullptr;
    QTimer* tmrZufall = nullptr;
    QSlider* barAmplitude = nullptr;
    // Tone table, pending samples, synthesis rate and level.
    signal::TSignalState Signal;

    // Event handlers, bound to their controls by the constructor.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void txtNummerKeyPress(QObject* Sender, char& Key);
    void btnAddClick(QObject* Sender);
    void tmrZufallTimer(QObject* Sender);
    void chkZufallClick(QObject* Sender);
    void btnStartClick(QObject* Sender);
    void btnStopClick(QObject* Sender);
    void audMainStart(platform::TObject* Sender);
    void audMainStop(platform::TObject* Sender);
    bool audMainFillBuffer(std::uint8_t* Buffer, std::int32_t& Size);
    void barAmplitudeChange(QObject* Sender);
    void lblInfoClick(QObject* Sender);

    TRunState RunState() const { return run_.State(); }
    // The user's settings file, read at each Start: its device and keying. Without it, the window
    // is exactly as it always was.
    void UseSettingsFile() { readSettings_ = ReadWindowSettings; }
    // These settings at every Start instead of the file's; nothing: the window as it always was.
    void UseSettings(std::optional<TWindowSettings> settings) {
        readSettings_ = [settings] { return settings; };
    }
    // Replaces the clock-seeded draws of the random call generator (for a reproducible run).
    void UseRandomDraw(TDraw draw) { draw_ = std::move(draw); }

protected:
    // Closing while sound plays lets the buffers at the device play out first; the window closes
    // once the device reports its close. Asked again meanwhile, it stops the sound at once.
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadForm();
    void CreateAudio();
    void WireEvents();
    void ApplyRunControl();
    void Report(const TOperatorMessage& message) const;
    // `text` for the operator, with the component's text for its latest failure as the detail;
    // `more` follows the text in a paragraph of its own, when there is more to say.
    void ReportDeviceError(std::string_view text, std::string_view more = {}) const;
    // Calls taken from the queue but not wholly played go back to its top; returns the line
    // that names them, or nothing when there were none.
    std::string ReturnUnsentCalls();
    // The keying's timer: what is due on the stream's timeline, the tail, the timeout.
    void KeyingTick();
    // A keying failure stops the sound at once: nothing goes out unkeyed.
    void KeyingFailed(const std::string& text);

    std::unique_ptr<Ui::TfrmMain> ui_;
    std::unique_ptr<platform::TQtMessagePump> pump_;
    std::unique_ptr<audio::TAudioOut> audioOut_;
    std::unique_ptr<TSendQueue> sendQueue_;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<QValidator> validator_;
    std::unique_ptr<QStyle> grooveStyle_;  // the level slider's
    std::unique_ptr<TKeyPressFilter> keyFilter_;
    std::unique_ptr<TClickFilter> clickFilter_;
    std::unique_ptr<TEnterClicksFilter> enterFilter_;
    TReport report_;
    TRunControl run_;
    std::optional<platform::TRandomGenerator> random_;
    TDraw draw_;
    bool fillFailureReported_ = false;
    bool closeRequested_ = false;  // the window closes once the device has
    std::function<std::optional<TWindowSettings>()> readSettings_;
    std::unique_ptr<QTimer> keyingTimer_;
    // What is on air: the timeline of the calls taken, the key; declared after what it reaches.
    std::unique_ptr<onair::TAirStream> air_;
};

}  // namespace tonkarel::window
