// The window's output and keying from the user's settings file, in a configuration folder of the
// test's own: the same device rule as tonkarel-cli's, and the file read again at every Start.

#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AudioIO/DeviceChoice.h"
#include "AudioIO/WaveOutDriver.h"
#include "WindowFixture.h"
#include "untMain/MessageTexts.h"

using namespace tonkarel;
using namespace tonkarel::window;
using namespace tonkarel::window::test;

namespace {

namespace fs = std::filesystem;

// XDG_CONFIG_HOME in a folder of its own for as long as it lives.
struct TConfigFolder {
    fs::path Path = fs::temp_directory_path() / ("tonkarel-window-settings-" + std::to_string(::getpid()));
    TConfigFolder() {
        fs::create_directories(Path / "tonkarel");
        ::setenv("XDG_CONFIG_HOME", Path.c_str(), 1);
    }
    ~TConfigFolder() {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(Path);
    }
    void Write(const std::string& text) const { std::ofstream(Path / "tonkarel" / "tonkarel.conf") << text; }
};

// What the window's latest open asked the driver for.
audio::TWaveOutTarget OpenedTarget(const TWindowUnderTest& w) {
    for (auto call = w.Device.Calls().rbegin(); call != w.Device.Calls().rend(); ++call)
        if (call->Operation == "waveOutOpen") return audio::ResolveWaveOutTarget(call->DeviceId);
    return {};
}

}  // namespace

class TWindowSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // The window and tonkarel-cli take the device setting by one rule: a sink by a part of its
    // description, by its number, by its name, or an ALSA device.
    void theDeviceSettingOpensWhatTheCommandLineOpens_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("opened");
        QTest::newRow("a part of the description") << "Transmitter"
                                                   << "pulse:tk";
        QTest::newRow("the number") << "1"
                                    << "pulse:tk";
        QTest::newRow("the sink's name") << "pulse:tk"
                                         << "pulse:tk";
        QTest::newRow("an ALSA device") << "alsa:null"
                                        << "alsa:null";
    }
    void theDeviceSettingOpensWhatTheCommandLineOpens() {
        QFETCH(QString, device);
        QFETCH(QString, opened);
        TConfigFolder config;
        config.Write("device = " + device.toStdString() + "\n");
        TWindowUnderTest w;
        w.Device.SetDevices({{0, "pulse:desk", "Built-in Audio", true}, {1, "pulse:tk", "Transmitter", false}});
        w->UseSettingsFile();
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QVERIFY(w.Messages.empty());
        const audio::TWaveOutTarget target = OpenedTarget(w);
        const audio::TWaveOutTarget command =
            audio::ResolveWaveOutTarget(audio::ChooseWaveOutDevice(device.toStdString()).DeviceId);
        QCOMPARE(int(target.Kind), int(command.Kind));
        QCOMPARE(target.Number, command.Number);
        QCOMPARE(QString::fromStdString(target.Name), QString::fromStdString(command.Name));
        if (target.Kind == audio::TWaveOutTarget::TKind::Name) QCOMPARE(QString::fromStdString(target.Name), opened);
        QTest::mouseClick(w->btnStop, Qt::LeftButton);
    }

    // A file mended while the window runs takes effect at the next Start.
    void aMendedSettingsFileTakesEffectAtTheNextStart() {
        TConfigFolder config;
        config.Write("txdelay = abc\n");
        TWindowUnderTest w;
        w->UseSettingsFile();
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(SettingsFileBadText)});
        QCOMPARE(w.Device.CountOf("waveOutOpen"), std::size_t{0});
        config.Write("txdelay = 0\n");
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        TWindowUnderTest::RunLoop();
        QCOMPARE(w.Messages.size(), std::size_t{1});
        QCOMPARE(w.Device.CountOf("waveOutOpen"), std::size_t{1});
        QVERIFY(w->btnStop->isEnabled());
        QTest::mouseClick(w->btnStop, Qt::LeftButton);
    }

    // A device setting that names no output: said at Start, and nothing is opened.
    void aDeviceSettingThatNamesNoOutputIsShown() {
        TConfigFolder config;
        config.Write("device = 12345\n");
        TWindowUnderTest w;
        w->UseSettingsFile();
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        QCOMPARE(w.Messages, std::vector<std::string>{std::string(DeviceNotOpenedText)});
        QCOMPARE(QString::fromStdString(w.Details.at(0)), QString("no output has number 12345"));
        QCOMPARE(w.Device.CountOf("waveOutOpen"), std::size_t{0});
        QVERIFY(w->btnStart->isEnabled());
    }
};

QTEST_MAIN(TWindowSettingsTest)
#include "tst_WindowSettings.moc"
