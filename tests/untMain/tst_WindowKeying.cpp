// The window with keying from the settings: a plain file stands in for a CM108's hidraw device, so
// every report the key writes (unkeyed at the open, keyed, unkeyed) can be read back in order.

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "WindowFixture.h"
#include "signal/ToneGroups.h"
#include "untMain/CloseSignals.h"
#include "untMain/MessageTexts.h"

using namespace tonkarel;
using namespace tonkarel::window;
using namespace tonkarel::window::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The reports of a CM108 on pin 3: 1 = keyed, 0 = unkeyed.
std::vector<int> KeyStates(const fs::path& device) {
    std::ifstream in(device, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int> states;
    for (std::size_t at = 0; at + 5 <= bytes.size(); at += 5) states.push_back(bytes[at + 2] == 0x04 ? 1 : 0);
    return states;
}

struct TKeyDevice {
    fs::path Folder = fs::temp_directory_path() / ("tonkarel-window-key-" + std::to_string(::getpid()));
    fs::path Path = Folder / "hidraw";
    TKeyDevice() {
        fs::create_directories(Folder);
        std::ofstream(Path).close();
    }
    ~TKeyDevice() { fs::remove_all(Folder); }
};

TWindowSettings Keyed(const fs::path& device, keying::TKeyTiming timing) {
    TWindowSettings settings;
    settings.Ptt = *keying::ParseKeyLine("cm108:" + device.string()).Line;
    settings.Keying = timing;
    return settings;
}

}  // namespace

class TWindowKeyingTest : public QObject {
    Q_OBJECT

private slots:
    void keysBeforeTheFirstSampleAndUnkeysAfterTheDrainAndTail() {
        TKeyDevice key;
        TWindowUnderTest w;
        w->UseSettings(
            Keyed(key.Path, {.TxDelay = 300ms, .TxTail = 50ms, .Timeout = 0s, .Mode = keying::TKeyMode::Run}));
        w->lstBuffer->addItem("123456");
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        // Opened unkeyed, then keyed, all before the held stream played a sample.
        QCOMPARE(KeyStates(key.Path), (std::vector<int>{0, 1}));
        // The TX delay of 300 ms is one idle group in front of the call.
        signal::TSignalState reference;
        reference.ToneTable = signal::EurosignalToneTable;
        reference.SampleRate = signal::DefaultSampleRate;
        reference.Amplitude = signal::DefaultAmplitude;
        signal::AppendIdleGroup(reference);
        const std::vector<std::uint8_t> written = w.Device.WrittenBytes();
        QVERIFY(
            std::ranges::equal(std::span(written).first(4 * 4098), reference.PendingSamples.view().first(4 * 4098)));
        TWindowUnderTest::RunLoop();
        QTest::mouseClick(w->btnStop, Qt::LeftButton);
        w.Device.DeliverDone(4);
        TWindowUnderTest::RunLoop();
        QVERIFY(w->btnStart->isEnabled());
        // Every buffer played, the device closed: keyed for the tail still.
        QCOMPARE(KeyStates(key.Path), (std::vector<int>{0, 1}));
        QTRY_COMPARE_WITH_TIMEOUT(KeyStates(key.Path), (std::vector<int>{0, 1, 0}), 2000);
        QVERIFY(w.Messages.empty());
    }

    // The sound device refuses to open: the key, opened and driven to "not keyed", never went down.
    void aDeviceThatCannotBeOpenedKeysNothing() {
        TKeyDevice key;
        TWindowUnderTest w;
        w->UseSettings(
            Keyed(key.Path, {.TxDelay = 300ms, .TxTail = 0ms, .Timeout = 0s, .Mode = keying::TKeyMode::Run}));
        w.Device.Refuse("waveOutOpen", audio::MMSYSERR_BADDEVICEID);
        w->lstBuffer->addItem("123456");
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(DeviceNotOpenedText)});
        QCOMPARE(KeyStates(key.Path), (std::vector<int>{0}));
        QVERIFY(w->btnStart->isEnabled());
        QCOMPARE(w->lstBuffer->count(), 1);
    }

    void aKeyThatCannotBeOpenedLeavesTheWindowStopped() {
        TWindowUnderTest w;
        TWindowSettings settings;
        settings.Ptt = *keying::ParseKeyLine("serial:/dev/ttyNOTHERE3:RTS").Line;
        w->UseSettings(settings);
        w->lstBuffer->addItem("123456");
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(KeyNotOpenedText)});
        QCOMPARE(QString::fromStdString(w.Details.at(0)),
                 QString("cannot open serial port /dev/ttyNOTHERE3: No such file or directory; check the name; is "
                         "the device plugged in?"));
        QCOMPARE(w.Device.CountOf("waveOutOpen"), std::size_t{0});
        QVERIFY(w->RunState() == TRunState::Stopped);
        QVERIFY(w->btnStart->isEnabled());
        QCOMPARE(w->lstBuffer->count(), 1);
    }

    void aBadSettingsFileRefusesToSend() {
        TWindowUnderTest w;
        TWindowSettings settings;
        settings.Problem = "/x/tonkarel.conf:3: unknown key 'pt'";
        w->UseSettings(settings);
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(SettingsFileBadText)});
        QCOMPARE(w.Details, std::vector<std::string>{*settings.Problem});
        QCOMPARE(w.Device.CountOf("waveOutOpen"), std::size_t{0});
        QVERIFY(w->btnStart->isEnabled());
    }

    // kill -TERM of a keyed window: the buffers at the device play out, the key comes up, the
    // window closes; a second signal would close it at once.
    void sigtermClosesTheWindowAndUnkeys() {
        TKeyDevice key;
        TWindowUnderTest w;
        w->UseSettings(Keyed(key.Path, {.TxDelay = 0ms, .TxTail = 50ms, .Timeout = 0s, .Mode = keying::TKeyMode::Run}));
        const TCloseSignals closeSignals(*w.Window);
        w.Window->show();
        w->lstBuffer->addItem("123456");
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QCOMPARE(KeyStates(key.Path), (std::vector<int>{0, 1}));
        ::raise(SIGTERM);
        TWindowUnderTest::RunLoop();
        QVERIFY(w.Window->isVisible());  // draining what the device holds
        w.Device.DeliverDone(4);
        TWindowUnderTest::RunLoop();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Window->isVisible(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(KeyStates(key.Path), (std::vector<int>{0, 1, 0}), 2000);
        QVERIFY(!w.Device.IsOpen());
    }

    void timeoutUnkeysStopsAndSays() {
        TKeyDevice key;
        TWindowUnderTest w;
        w->UseSettings(Keyed(key.Path, {.TxDelay = 0ms, .TxTail = 0ms, .Timeout = 1s, .Mode = keying::TKeyMode::Run}));
        w.Window->show();
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QTRY_COMPARE_WITH_TIMEOUT(w.Messages.size(), std::size_t{1}, 3000);
        QCOMPARE(w.Messages[0], std::string(KeyFailedText));
        QCOMPARE(QString::fromStdString(w.Details[0]).section(';', 0, 0),
                 QString("transmit timeout: keyed for 1 s without a break"));
        QCOMPARE(KeyStates(key.Path), (std::vector<int>{0, 1, 0}));
        TWindowUnderTest::RunLoop();
        QVERIFY(w->btnStart->isEnabled());
        QVERIFY(!w.Device.IsOpen());
    }
};

QTEST_MAIN(TWindowKeyingTest)
#include "tst_WindowKeying.moc"
