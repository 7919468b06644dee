// Closing the window while a call plays, on a real, paced device: the default output, a null sink
// of a sound server of the test's own. Everything handed to the device is played before
// the device and the window close, not given back unplayed by a reset.

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "AudioIO/TAudioOut.h"
#include "SoundServerHome.h"
#include "untMain/TfrmMain.h"

using namespace tonkarel;

class TCloseDrainTest : public QObject {
    Q_OBJECT

private slots:
    void closingMidCallPlaysOutWhatTheDeviceHolds() {
        const cli::test::TSoundServerHome sound;
        std::vector<std::string> messages;
        window::TfrmMain w([&](const window::TOperatorMessage& message) {
            messages.push_back(message.Text + " / " + message.Detail);
        });
        w.lstBuffer->addItem("123456");
        w.show();
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.btnStop->isEnabled(), 5000);
        // Part of the call has been heard, the rest is at the device.
        QTRY_VERIFY_WITH_TIMEOUT(w.audMain->PlayedCount() >= 2, 5000);
        w.close();
        QVERIFY(w.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        QVERIFY(!w.audMain->IsOpen());
        QCOMPARE(w.audMain->PlayedCount(), w.audMain->FillCount());
        QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
    }

    void stopEnablesStartAgainAndTheNextStartSendsTheQueue() {
        const cli::test::TSoundServerHome sound;
        std::vector<std::string> messages;
        window::TfrmMain w([&](const window::TOperatorMessage& message) {
            messages.push_back(message.Text + " / " + message.Detail);
        });
        w.show();
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.btnStop->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w.audMain->PlayedCount() >= 2, 5000);
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        // The buffers at the device play out (about 0.75 s), then Start is there again.
        QTRY_VERIFY_WITH_TIMEOUT(w.btnStart->isEnabled(), 5000);
        QVERIFY(!w.audMain->IsOpen());
        w.lstBuffer->addItem("123456");
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.btnStop->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w.lstBuffer->count() == 0, 5000);
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.btnStart->isEnabled(), 10000);
        QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
    }
};

QTEST_MAIN(TCloseDrainTest)
#include "tst_CloseDrain.moc"
