// Start and Stop through the message loop, the random generator box in every state, and what
// happens when the device refuses, a handler raises, or the window closes while sound plays.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "WindowFixture.h"
#include "signal/ToneGroups.h"
#include "untMain/MessageTexts.h"
#include "untMain/WindowLanguage.h"

using namespace tonkarel;
using tonkarel::window::TRunState;
namespace texts = tonkarel::window;
using tonkarel::window::test::TWindowUnderTest;

namespace {

QStringList QueueOf(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
    return items;
}

enum class TAction { ClickStart, ClickStop, ClickZufall, RunLoop, PlayAll };

struct TStep {
    TAction Action;
    TRunState State;
    bool Start;
    bool Stop;
    bool Timer;
};

void Perform(TWindowUnderTest& w, TAction action) {
    switch (action) {
        case TAction::ClickStart:
            QTest::mouseClick(w->btnStart, Qt::LeftButton);
            break;
        case TAction::ClickStop:
            QTest::mouseClick(w->btnStop, Qt::LeftButton);
            break;
        case TAction::ClickZufall:
            QTest::mouseClick(w->chkZufall, Qt::LeftButton);
            break;
        case TAction::RunLoop:
            TWindowUnderTest::RunLoop();
            break;
        case TAction::PlayAll:
            w.Device.DeliverDone(w.Device.Queue().size());
            TWindowUnderTest::RunLoop();
            break;
    }
}

void Expect(TWindowUnderTest& w, const TStep& step, int index) {
    const QByteArray where = "step " + QByteArray::number(index);
    QVERIFY2(w->RunState() == step.State, where);
    QVERIFY2(w->btnStart->isEnabled() == step.Start, where + " Start");
    QVERIFY2(w->btnStop->isEnabled() == step.Stop, where + " Stop");
    QVERIFY2(w->tmrZufall->isActive() == step.Timer, where + " timer");
}

void Run(TWindowUnderTest& w, std::initializer_list<TStep> steps) {
    int index = 0;
    for (const TStep& step : steps) {
        Perform(w, step.Action);
        Expect(w, step, index++);
        if (QTest::currentTestFailed()) return;
    }
}

}  // namespace

class TRunControlTest : public QObject {
    Q_OBJECT

private slots:
    void startAndStopThroughTheLoop() {
        TWindowUnderTest w;
        using enum TAction;
        using enum TRunState;
        w.Window->show();
        Run(w, {
                   {ClickStart, Starting, false, false, false},
                   // Stop waits for the device to report its open.
                   {RunLoop, Running, false, true, false},
                   {ClickStop, Draining, false, false, false},
                   // Nothing played yet: still draining.
                   {RunLoop, Draining, false, false, false},
                   {PlayAll, Stopped, true, false, false},
                   // And once more: a second run works the same way.
                   {ClickStart, Starting, false, false, false},
                   {RunLoop, Running, false, true, false},
               });
        QVERIFY(w.Device.IsOpen());
        QVERIFY(w.Messages.empty());
    }

    void randomBoxInEveryState() {
        TWindowUnderTest w;
        using enum TAction;
        using enum TRunState;
        w.Window->show();
        Run(w, {
                   // Stopped: ticking it does not start the timer; Start does.
                   {ClickZufall, Stopped, true, false, false},
                   {ClickStart, Starting, false, false, true},
                   {RunLoop, Running, false, true, true},
                   // Running: the box switches the timer at once.
                   {ClickZufall, Running, false, true, false},
                   {ClickZufall, Running, false, true, true},
                   // Stop turns it off; during the drain the box switches it again ...
                   {ClickStop, Draining, false, false, false},
                   {ClickZufall, Draining, false, false, false},
                   {ClickZufall, Draining, false, false, true},
                   // ... and it keeps running after the close, where the box is ignored.
                   {PlayAll, Stopped, true, false, true},
                   {ClickZufall, Stopped, true, false, true},
                   // The next Start sets it to the box (now unticked), and Stop turns it off.
                   {ClickStart, Starting, false, false, false},
                   {RunLoop, Running, false, true, false},
                   {ClickZufall, Running, false, true, true},
                   {ClickStop, Draining, false, false, false},
               });
    }

    // Start and Stop grey out as they are pressed from the keyboard; their focus goes to the
    // entry field, never into the send queue, where the call being sent would show as selected.
    void greyedOutButtonsLeaveTheQueueAlone() {
        TWindowUnderTest w;
        for (const char* call : {"123456", "654321"}) w->lstBuffer->addItem(call);
        w.Window->show();
        w.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.Window.get()));
        w->btnStart->setFocus();
        QVERIFY(w->btnStart->hasFocus());
        QTest::keyClick(w->btnStart, Qt::Key_Space);
        QVERIFY(!w->btnStart->isEnabled());
        TWindowUnderTest::RunLoop();
        QCOMPARE(w->RunState(), TRunState::Running);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->txtNummer));
        QVERIFY(w->lstBuffer->selectedItems().isEmpty());
        QVERIFY(w->lstBuffer->currentItem() == nullptr);
        // The same for Stop.
        w->btnStop->setFocus();
        QVERIFY(w->btnStop->hasFocus());
        QTest::keyClick(w->btnStop, Qt::Key_Space);
        QCOMPARE(w->RunState(), TRunState::Draining);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->txtNummer));
        QVERIFY(w->lstBuffer->selectedItems().isEmpty());
        QVERIFY(w->lstBuffer->currentItem() == nullptr);
    }

    void startSendsTheTopCallAtOnce() {
        TWindowUnderTest w;
        for (const char* call : {"123456", "000000"}) w->lstBuffer->addItem(call);
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        // The first fill took the top call; the ring of four buffers holds its first samples.
        QCOMPARE(w->lstBuffer->count(), 1);
        QCOMPARE(w->lstBuffer->item(0)->text(), QString("000000"));
        signal::TSignalState reference;
        reference.ToneTable = signal::EurosignalToneTable;
        reference.SampleRate = signal::DefaultSampleRate;
        reference.Amplitude = signal::DefaultAmplitude;
        signal::AppendCallGroup(reference, "123456");
        const auto expected = reference.PendingSamples.view().first(4 * 4098);
        const std::vector<std::uint8_t> written = w.Device.WrittenBytes();
        QVERIFY(std::ranges::equal(written, expected));
        // A new start begins a fresh group: the leftover samples of the stopped run are gone.
        TWindowUnderTest::RunLoop();
        QTest::mouseClick(w->btnStop, Qt::LeftButton);
        w.Device.DeliverDone(4);
        TWindowUnderTest::RunLoop();
        QVERIFY(w->btnStart->isEnabled());
        w.Device.ClearRecord();
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        signal::TSignalState second = reference;
        second.PendingSamples.clear();
        signal::AppendCallGroup(second, "000000");
        QVERIFY(std::ranges::equal(w.Device.Writes().at(0), second.PendingSamples.view().first(4098)));
    }

    void refusedOpenIsShownAndStartWorksAgain() {
        TWindowUnderTest w;
        w.Window->show();
        QTest::mouseClick(w->chkZufall, Qt::LeftButton);
        w.Device.Refuse("waveOutOpen", audio::MMSYSERR_BADDEVICEID);
        using enum TAction;
        using enum TRunState;
        Run(w, {
                   {ClickStart, Stopped, true, false, false},
                   {RunLoop, Stopped, true, false, false},
               });
        // Plain words for the operator; the component's own text behind them.
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(texts::DeviceNotOpenedText)});
        QCOMPARE(w.Details, std::vector<std::string>{w->audMain->LastError()});
        QVERIFY(!w.Details[0].empty());
        Run(w, {
                   {ClickStart, Starting, false, false, true},
                   {RunLoop, Running, false, true, true},
               });
    }

    void startFailingAfterTheOpenEndsStopped_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("header preparation refused") << "waveOutPrepareHeader";
        QTest::newRow("first write refused") << "waveOutWrite";
    }
    void startFailingAfterTheOpenEndsStopped() {
        QFETCH(QString, operation);
        TWindowUnderTest w;
        w.Window->show();
        w.Device.Refuse(operation.toStdString(), audio::MMSYSERR_NOMEM);
        using enum TAction;
        using enum TRunState;
        // The open and close reports still arrive; neither may enable Stop.
        Run(w, {
                   {ClickStart, Stopped, true, false, false},
                   {RunLoop, Stopped, true, false, false},
               });
        QVERIFY(w.Device.IsClosed());
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(texts::DeviceNotOpenedText)});
        QCOMPARE(w.Details, std::vector<std::string>{w->audMain->LastError()});
    }

    void refusedWriteWhileStreamingIsShownAndStops_data() {
        QTest::addColumn<unsigned>("refusedWrite");
        QTest::newRow("a later write of the start") << 2u;
        QTest::newRow("the first refill") << 5u;
    }
    void refusedWriteWhileStreamingIsShownAndStops() {
        QFETCH(unsigned, refusedWrite);
        TWindowUnderTest w;
        w.Window->show();
        QTest::mouseClick(w->chkZufall, Qt::LeftButton);
        w.Device.Refuse("waveOutWrite", audio::MMSYSERR_NOMEM, refusedWrite);
        using enum TAction;
        using enum TRunState;
        Run(w, {
                   {ClickStart, Starting, false, false, true},
                   {RunLoop, Running, false, true, true},
               });
        QVERIFY(w.Messages.empty());
        // The buffers at the device play out (the first one back is refilled and refused), and
        // the device closes without Stop.
        Run(w, {{PlayAll, Stopped, true, false, false}});
        QVERIFY(w.Device.IsClosed());
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(texts::DeviceFailedText)});
        QCOMPARE(w.Details, std::vector<std::string>{w->audMain->LastError()});
        QVERIFY(!w.Details[0].empty());
    }

    void callsInFlightGoBackToTheTopWhenTheDeviceFails_data() {
        QTest::addColumn<unsigned>("refusedWrite");
        QTest::newRow("the first write") << 1u;
        QTest::newRow("a write of the start") << 3u;
        QTest::newRow("the third refill") << 7u;
        QTest::newRow("the eighth refill") << 12u;
    }
    void callsInFlightGoBackToTheTopWhenTheDeviceFails() {
        QFETCH(unsigned, refusedWrite);
        const QStringList calls{"123456", "112233", "989898", "000000", "030303", "121212", "111111"};
        TWindowUnderTest w;
        for (const QString& call : calls) w->lstBuffer->addItem(call);
        w.Device.Refuse("waveOutWrite", audio::MMSYSERR_NOMEM, refusedWrite);
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        for (int i = 0; i < 16 && w.Device.IsOpen(); ++i) {
            w.Device.DeliverDone(1);
            TWindowUnderTest::RunLoop();
        }
        TWindowUnderTest::RunLoop();
        QVERIFY(w.Device.IsClosed());
        QVERIFY(w->btnStart->isEnabled());

        // Buffers of 4098 samples, each group longer than one: a fill takes the next call when
        // the groups so far end inside its buffer. Played counts the returns whose refill was
        // written, before the refusal; the one refused and all after it may not have been heard.
        const std::size_t buffer = 4098;
        const std::size_t fills = refusedWrite;
        const std::size_t played = refusedWrite > 5 ? (refusedWrite - 5) * buffer : 0;
        QStringList returned;  // taken by a fill and not wholly played
        QStringList waiting;   // never taken
        signal::TSignalState state;
        state.ToneTable = signal::EurosignalToneTable;
        state.SampleRate = signal::DefaultSampleRate;
        state.Amplitude = signal::DefaultAmplitude;
        for (const QString& call : calls) {
            const std::size_t start = state.PendingSamples.size();
            signal::AppendCallGroup(state, call.toStdString());
            if (start >= fills * buffer) {
                waiting << call;
            } else if (state.PendingSamples.size() > played) {
                returned << call;
            }
        }
        QVERIFY(!returned.isEmpty());
        QCOMPARE(QueueOf(*w->lstBuffer), returned + waiting);
        const std::string names = returned.join(", ").toStdString();
        const std::string line =
            returned.size() == 1
                ? "1 Ruf wurde nicht vollständig gesendet und steht wieder im Sendepuffer: " + names
                : std::to_string(returned.size()) +
                      " Rufe wurden nicht vollständig gesendet und stehen wieder im Sendepuffer: " + names;
        // A refused first write fails the start itself; any later one is a failure while sending.
        const std::string_view said = refusedWrite == 1 ? texts::DeviceNotOpenedText : texts::DeviceFailedText;
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(said) + "\n\n" + line});
        QCOMPARE(w.Details, std::vector<std::string>{w->audMain->LastError()});
    }

    void closingWhilePlayingClosesTheDeviceFirst() {
        TWindowUnderTest w;
        w.Window->show();
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QCOMPARE(w.Device.Queue().size(), std::size_t{4});
        w.Device.ClearRecord();
        w.Window->close();
        w.Window.reset();
        // Every buffer was given back by a reset before the device closed; nothing was left queued.
        const std::vector<std::string> ops = w.Device.Operations();
        QVERIFY(!ops.empty());
        QCOMPARE(ops.front(), std::string("waveOutReset"));
        QCOMPARE(ops.back(), std::string("waveOutClose"));
        QVERIFY(w.Device.IsClosed());
        QVERIFY(w.Device.Queue().empty());
        // The reports the close produced find no window and are dropped.
        TWindowUnderTest::RunLoop();
    }

    // Closing lets what the device holds play out, then closes device and window; a second close
    // request meanwhile stops at once. Calls still queued are not sent either way.
    void closingTheWindow_data() {
        QTest::addColumn<QString>("before");  // what the operator did before closing
        QTest::addColumn<int>("closes");      // close requests
        QTest::addColumn<bool>("drains");     // the window waits for the buffers to play out
        QTest::newRow("stopped") << "nothing" << 1 << false;
        QTest::newRow("starting") << "start" << 1 << true;
        QTest::newRow("running") << "start, loop" << 1 << true;
        QTest::newRow("draining") << "start, loop, stop" << 1 << true;
        QTest::newRow("running, closed twice") << "start, loop" << 2 << false;
        QTest::newRow("starting, closed twice") << "start" << 2 << false;
    }
    void closingTheWindow() {
        QFETCH(QString, before);
        QFETCH(int, closes);
        QFETCH(bool, drains);
        TWindowUnderTest w;
        for (const char* call : {"123456", "654321", "111111", "222222"}) w->lstBuffer->addItem(call);
        w.Window->show();
        for (const QString& action : before.split(", ")) {
            if (action == "start") QTest::mouseClick(w->btnStart, Qt::LeftButton);
            if (action == "loop") TWindowUnderTest::RunLoop();
            if (action == "stop") QTest::mouseClick(w->btnStop, Qt::LeftButton);
        }
        const bool wasOpen = w.Device.IsOpen();
        const int queued = w->lstBuffer->count();
        w.Device.ClearRecord();
        for (int i = 0; i < closes; ++i) w.Window->close();

        QCOMPARE(w.Window->isVisible(), drains);
        if (drains) {
            // Nothing more is filled; both buttons stay off while the ring plays out, whatever the
            // device reports meanwhile.
            TWindowUnderTest::RunLoop();
            QVERIFY(w.Window->isVisible());
            QVERIFY(w.Device.IsOpen());
            QVERIFY(!w->btnStart->isEnabled());
            QVERIFY(!w->btnStop->isEnabled());
            QCOMPARE(w.Device.Queue().size(), std::size_t{4});
            w.Device.DeliverDone(4);
            TWindowUnderTest::RunLoop();
            QVERIFY(!w.Window->isVisible());
        }
        const std::vector<std::string> ops = w.Device.Operations();
        const bool reset = std::ranges::find(ops, std::string("waveOutReset")) != ops.end();
        QCOMPARE(reset, wasOpen && !drains);
        QVERIFY(w.Device.Writes().empty());
        QVERIFY(!w.Device.IsOpen());
        QCOMPARE(w->lstBuffer->count(), queued);
        QVERIFY(w.Messages.empty());
    }

    // A focused button clicks on Enter (either key) as it does on Space.
    void enterClicksTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterClicksTheFocusedButton() {
        QFETCH(int, key);
        const auto press = [key](QWidget* button) {
            button->setFocus();
            QTest::keyClick(button, static_cast<Qt::Key>(key));
        };
        TWindowUnderTest w;
        w.Window->show();
        w->txtNummer->setText("123456");
        press(w->btnAdd);
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"123456"});
        press(w->btnStart);
        QCOMPARE(w->RunState(), TRunState::Starting);
        TWindowUnderTest::RunLoop();
        press(w->btnStop);
        QCOMPARE(w->RunState(), TRunState::Draining);
    }

    void messageBoxShowsTheDetailBehindTheText() {
        const auto box = window::MessageBoxFor(nullptr, {"Die Soundkarte ist weg.", "device gone (EIO)"});
        QCOMPARE(box->windowTitle(), QString("Tonkarel"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), QString("Die Soundkarte ist weg."));
        QCOMPARE(box->detailedText(), QString("device gone (EIO)"));
        QVERIFY(window::MessageBoxFor(nullptr, {"Nur Text.", ""})->detailedText().isEmpty());
    }

    void messageBoxButtonsSpeakGerman() {
        QVERIFY(window::InstallWindowLanguage(*QCoreApplication::instance()));
        const auto box = window::MessageBoxFor(nullptr, {"Text.", "Detail"});
        QStringList captions;
        for (const QPushButton* button : box->findChildren<QPushButton*>()) captions << button->text();
        QVERIFY2(captions.filter("Details").join("").contains("einblenden"), qPrintable(captions.join(" | ")));
    }

    void handlerErrorIsShownAndTheProgramCarriesOn() {
        TWindowUnderTest w;
        w->UseRandomDraw([](int, int) -> int { throw std::runtime_error("no random numbers today"); });
        QVERIFY(QMetaObject::invokeMethod(w->tmrZufall, "timeout", Qt::DirectConnection));
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(texts::HandlerErrorText)});
        QCOMPARE(w.Details, std::vector<std::string>{"no random numbers today"});
        // A fill that raises still hands the engine a whole buffer (silence) and the run goes on;
        // the fault is shown once, not at every refill.
        w->Signal.SampleRate = 0;
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        w.Device.DeliverDone(2);
        TWindowUnderTest::RunLoop();
        QCOMPARE(w.Messages.size(), std::size_t{2});
        QCOMPARE(w.Device.Writes().size(), std::size_t{6});
        const auto written = w.Device.WrittenBytes();
        QVERIFY(std::ranges::all_of(written, [](std::uint8_t b) { return b == signal::ZeroLine; }));
        QVERIFY(w->btnStop->isEnabled());
    }
};

QTEST_MAIN(TRunControlTest)
#include "tst_RunControl.moc"
