#pragma once
// The real window from its stored form, with its output component on the simulated device and
// its messages for the operator collected instead of shown.

#include <QCoreApplication>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/TAudioOut.h"
#include "platform/WindowMessages.h"
#include "untMain/TfrmMain.h"

namespace tonkarel::window::test {

struct TWindowUnderTest {
    audio::TSimulatedWaveOut Device;    // outlives the window, as a sound card would
    std::vector<std::string> Messages;  // the texts for the operator
    std::vector<std::string> Details;   // the detail behind each, in the same order
    std::unique_ptr<TfrmMain> Window = std::make_unique<TfrmMain>([this](const TOperatorMessage& message) {
        Messages.push_back(message.Text);
        Details.push_back(message.Detail);
    });

    TfrmMain* operator->() const { return Window.get(); }

    // Runs Qt's event loop until it has nothing left to do, as the program's loop would between
    // two operator actions; the device's notifications are delivered on the way.
    static void RunLoop() {
        for (int round = 0; round < 100; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (!platform::WaitForMessage(std::chrono::milliseconds(0))) return;
        }
    }
};

}  // namespace tonkarel::window::test
