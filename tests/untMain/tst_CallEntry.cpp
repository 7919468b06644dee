// Entering calls: the keystroke filter, the six-digit rule, pasted text, the random generator,
// and the fill taking the queue's top entry.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "WindowFixture.h"
#include "platform/RandomGenerator.h"
#include "signal/CallNumber.h"
#include "signal/ToneGroups.h"
#include "untMain/RandomCalls.h"

using namespace tonkarel;
using tonkarel::window::test::TWindowUnderTest;

namespace {

// Copies the entries from top to bottom, so a comparison checks their order as well as their
// texts.
QStringList QueueOf(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
    return items;
}

// Types into the field one character at a time: '\r' is Enter, '\b' backspace.
void Type(QLineEdit* field, const QString& keys) {
    for (const QChar c : keys) {
        // Enter and backspace go out as key codes, because the field acts on them as keys and not
        // as characters to insert.
        if (c == u'\r') {
            QTest::keyClick(field, Qt::Key_Return);
        } else if (c == u'\b') {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, QString(c));
        }
    }
}

// Draws taken from a script, recording the ranges asked for.
struct TScriptedDraws {
    // The results are handed out in order, and Next counts those used, so a test can also tell
    // when too few draws were made.
    QList<int> Results;
    std::vector<std::pair<int, int>> Ranges;
    qsizetype Next = 0;
    // The function returned points back at this object, which must therefore stay in place for as
    // long as the window may draw.
    window::TDraw Draw() {
        return [this](int from, int to) {
            Ranges.emplace_back(from, to);
            // Stops a draw beyond the script here instead of reading past the end of Results.
            if (Next == Results.size()) throw std::logic_error("more draws than scripted");
            return Results[Next++];
        };
    }
};

// The first `count` samples of the call group for `call`, as a fresh start generates them.
std::vector<std::uint8_t> CallGroupStart(std::string_view call, std::size_t count) {
    // Built apart from the window, this state gives the samples a fill is compared with. The count
    // must not exceed the samples pending after one call group.
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.SampleRate = signal::DefaultSampleRate;
    state.Amplitude = signal::DefaultAmplitude;
    signal::AppendCallGroup(state, call);
    const auto samples = state.PendingSamples.view();
    return {samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace

// Each test slot builds a window of its own, so field and queue start empty; the clipboard is
// shared and is set anew before a paste. A slot ending in _data supplies the rows for the slot of
// the same name without it. The timer and fill handlers are called directly, so these tests wait
// for neither a clock nor a device.
class TCallEntryTest : public QObject {
    Q_OBJECT

private slots:
    void typing_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("queue");
        QTest::newRow("five digits and Enter add nothing") << "12345\r"
                                                           << "12345" << QStringList{};
        // The first Enter leaves 12345 standing, so the 6 completes it and the second Enter queues
        // it and empties the field.
        QTest::newRow("a sixth digit and Enter add the call") << "12345\r6\r"
                                                              << "" << QStringList{"123456"};
        // Without an Enter the queue stays empty, and the field shows that the 7 was dropped.
        QTest::newRow("no seventh digit") << "1234567"
                                          << "123456" << QStringList{};
        QTest::newRow("letters, spaces and signs change nothing") << "1a2 3-4+x"
                                                                  << "1234" << QStringList{};
        // 123 shrinks to 1 after two backspaces, and the 4 makes it 14.
        QTest::newRow("backspace deletes") << "123\b\b4"
                                           << "14" << QStringList{};
        // The call is kept as text; read as a number it would come back as 42.
        QTest::newRow("leading zeros are digits") << "000042\r"
                                                  << "" << QStringList{"000042"};
        // The second call fits because queuing the first has emptied the field.
        QTest::newRow("two calls in order") << "111111\r222222\r"
                                            << "" << QStringList{"111111", "222222"};
    }
    void typing() {
        QFETCH(QString, keys);
        QFETCH(QString, field);
        QFETCH(QStringList, queue);
        TWindowUnderTest w;
        // Typing sends key events, so the characters pass the field's own filter, which setText
        // would not exercise.
        Type(w->txtNummer, keys);
        QCOMPARE(w->txtNummer->text(), field);
        QCOMPARE(QueueOf(*w->lstBuffer), queue);
    }

    void addButtonQueuesOnlyWholeCalls() {
        TWindowUnderTest w;
        Type(w->txtNummer, "12345");
        // The button follows the same rule as Enter: five digits are neither queued nor cleared.
        QTest::mouseClick(w->btnAdd, Qt::LeftButton);
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{});
        QCOMPARE(w->txtNummer->text(), QString("12345"));
        Type(w->txtNummer, "6");
        QTest::mouseClick(w->btnAdd, Qt::LeftButton);
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"123456"});
        QCOMPARE(w->txtNummer->text(), QString());
        // Text put into the field by a program is not typed; it still cannot be queued unless it is a call.
        w->txtNummer->setText("12a456");
        QTest::mouseClick(w->btnAdd, Qt::LeftButton);
        // The entry queued before is still the sole one, and the refused text stays in the field
        // for the operator to correct.
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"123456"});
        QCOMPARE(w->txtNummer->text(), QString("12a456"));
    }

    void pastedTextIsFiltered_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("after");
        QTest::newRow("digits are taken") << ""
                                          << "123456"
                                          << "123456";
        // The paste is judged together with what is there: two digits and four make a whole call.
        QTest::newRow("digits complete a call") << "12"
                                                << "3456"
                                                << "123456";
        QTest::newRow("a letter refuses the paste") << ""
                                                    << "12a456"
                                                    << "";
        QTest::newRow("spaces refuse the paste") << "12"
                                                 << "34 56"
                                                 << "12";
        // The line feed stands between digits, not at an end, so trimming does not remove it.
        QTest::newRow("a control character refuses the paste") << ""
                                                               << "1234\n5"
                                                               << "";
        // Cut to six, a paste would page someone else: it is refused whole instead.
        QTest::newRow("a seventh digit refuses the paste") << ""
                                                           << "1234567"
                                                           << "";
        QTest::newRow("ten digits are refused") << ""
                                                << "0123456789"
                                                << "";
        // Each part is short enough alone, but 4 + 4 = 8 digits exceed six.
        QTest::newRow("too many with what is there") << "1234"
                                                     << "5678"
                                                     << "1234";
        // 1 << 20 is 1048576 characters; a paste of this size must be refused like a short one and
        // leave the 12 alone.
        QTest::newRow("a megabyte of sevens") << "12" << QString(1 << 20, '7') << "12";
        // A number copied with its line: blanks and line endings at the ends of the paste go first.
        QTest::newRow("a call with its line ending") << ""
                                                     << "654321\n"
                                                     << "654321";
        QTest::newRow("a call with a carriage return and line feed") << ""
                                                                     << "654321\r\n"
                                                                     << "654321";
        QTest::newRow("blanks at both ends") << ""
                                             << " \t654321 \n"
                                             << "654321";
        QTest::newRow("the rest of a call between blanks") << "12"
                                                           << " 3456\n"
                                                           << "123456";
        // Trimming leaves "123 456", and the blank inside still refuses it.
        QTest::newRow("blank ends around a blank inside refuse the paste") << ""
                                                                           << " 123 456\n"
                                                                           << "";
        QTest::newRow("blank ends around a letter refuse the paste") << "12"
                                                                     << "3a56\n"
                                                                     << "12";
        QTest::newRow("blank ends around seven digits refuse the paste") << ""
                                                                         << "1234567\n"
                                                                         << "";
        // Trimming comes before the length rule: 5678 is left, and 4 + 4 digits are too many.
        QTest::newRow("blank ends around too many with what is there") << "1234"
                                                                       << "\n5678\n"
                                                                       << "1234";
        // Nothing is left after trimming, and pasting nothing must not clear the field.
        QTest::newRow("only a line ending changes nothing") << "12"
                                                            << "\n"
                                                            << "12";
    }
    void pastedTextIsFiltered() {
        QFETCH(QString, before);
        QFETCH(QString, clipboard);
        QFETCH(QString, after);
        TWindowUnderTest w;
        Type(w->txtNummer, before);
        QApplication::clipboard()->setText(clipboard);
        // Ctrl+V through the keyboard, then the context menu's way.
        QTest::keyClick(w->txtNummer, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w->txtNummer->text(), after);
        // The first paste may have changed the field, so it is put back before the second way is
        // tried; the cursor goes to the end without selecting, so that the paste appends.
        w->txtNummer->setText(before);
        w->txtNummer->end(false);
        w->txtNummer->paste();
        QCOMPARE(w->txtNummer->text(), after);
    }

    // Pasted where the cursor stands, inside what is there: only the paste's own ends are trimmed.
    void pasteInsideTheField() {
        TWindowUnderTest w;
        Type(w->txtNummer, "1256");
        // Position 2 lies between 12 and 56, where the trimmed 34 completes the call.
        w->txtNummer->setCursorPosition(2);
        QApplication::clipboard()->setText(" 34\r\n");
        w->txtNummer->paste();
        QCOMPARE(w->txtNummer->text(), QString("123456"));
        // The cursor ends behind the two pasted digits, 2 + 2 = 4; the trimmed blank and line
        // ending must not be counted.
        QCOMPARE(w->txtNummer->cursorPosition(), 4);
        // Queuing the call also empties the field for the typing that follows.
        QTest::keyClick(w->txtNummer, Qt::Key_Return);
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"123456"});
        // Over a selection: the paste replaces it, trimmed.
        Type(w->txtNummer, "129956");
        // Selects the 99 in 129956. The field is full, so the paste fits just because the selected
        // digits make room: 6 - 2 + 2 = 6.
        w->txtNummer->setSelection(2, 2);
        QApplication::clipboard()->setText("34\n");
        w->txtNummer->paste();
        QCOMPARE(w->txtNummer->text(), QString("123456"));
        // A blank inside the paste is refused with the rest.
        w->txtNummer->setText("1256");
        w->txtNummer->setCursorPosition(2);
        QApplication::clipboard()->setText("3 4\n");
        w->txtNummer->paste();
        QCOMPARE(w->txtNummer->text(), QString("1256"));
    }

    void randomGeneratorSteps_data() {
        QTest::addColumn<QList<int>>("draws");
        QTest::addColumn<QStringList>("queue");
        // The first draw decides whether a call is made: 1 makes one, and 2 ends the tick after
        // this single draw.
        QTest::newRow("three chances in four of nothing") << QList<int>{2} << QStringList{};
        QTest::newRow("nothing on a 4 either") << QList<int>{4} << QStringList{};
        // The 1 starts a call, 42 is its number, filled up to six digits, and the closing 2 queues
        // it once.
        QTest::newRow("42 is queued with leading zeros") << QList<int>{1, 42, 2} << QStringList{"000042"};
        // The upper bound 999999 is itself excluded, which leaves 999998 as the largest number.
        QTest::newRow("the highest draw") << QList<int>{1, 999998, 3} << QStringList{"999998"};
        QTest::newRow("one time in four it stands three times")
            << QList<int>{1, 1, 1} << QStringList{"000001", "000001", "000001"};
    }
    void randomGeneratorSteps() {
        QFETCH(QList<int>, draws);
        QFETCH(QStringList, queue);
        TWindowUnderTest w;
        TScriptedDraws script{draws, {}, 0};
        w->UseRandomDraw(script.Draw());
        // One direct call stands for one tick of the timer.
        w->tmrZufallTimer(w->tmrZufall);
        QCOMPARE(QueueOf(*w->lstBuffer), queue);
        // Together with the throw in the script this pins the number of draws exactly: one too
        // many throws, one too few leaves Next short.
        QCOMPARE(script.Next, draws.size());
        // Chance draws come from 1 up to, not including, 5; the number from 1 to, not including, 999999.
        const std::vector<std::pair<int, int>> ranges{{1, 5}, {1, 999999}, {1, 5}};
        // A tick that ends after its first draw has asked for one range, so the expected list is
        // cut to the length of the script.
        const std::vector<std::pair<int, int>> asked(ranges.begin(), ranges.begin() + draws.size());
        QVERIFY(script.Ranges == asked);
    }

    void randomGeneratorWithASeededGenerator() {
        TWindowUnderTest w;
        // The fixed seed makes the run repeatable, so the count below does not vary by chance.
        platform::TRandomGenerator generator(20240611);
        w->UseRandomDraw([&](int from, int to) { return generator.Draw(from, to); });
        constexpr int Ticks = 2000;
        for (int i = 0; i < Ticks; ++i) w->tmrZufallTimer(w->tmrZufall);
        const QStringList queue = QueueOf(*w->lstBuffer);
        // About one new call every four ticks, and every entry a call number in runs of one or three.
        int calls = 0;
        // Each pass steps over one run and counts it as one call: the entries A, A, A, B take i
        // from 0 to 3 to 4 and give two calls.
        for (int i = 0; i < queue.size(); ++calls) {
            QVERIFY2(signal::IsCallNumber(queue[i].toStdString()), qPrintable(queue[i]));
            // The bound on i + 2 is tested first, so the last two entries are not compared with
            // entries past the end.
            const bool tripled = i + 2 < queue.size() && queue[i + 1] == queue[i] && queue[i + 2] == queue[i];
            i += tripled ? 3 : 1;
        }
        // 2000 / 4 = 500 calls are expected, and 421 to 579 pass. The standard deviation is the
        // root of 2000 * 1/4 * 3/4, about 19, so the margin is some four of them.
        QVERIFY2(calls > Ticks / 4 - 80 && calls < Ticks / 4 + 80, qPrintable(QString::number(calls)));
    }

    void fillTakesTheTopEntryAtTopUp() {
        TWindowUnderTest w;
        // Entries go straight into the list, past the field and its filter; the first one added is
        // the top.
        for (const char* call : {"123456", "654321"}) w->lstBuffer->addItem(call);
        std::vector<std::uint8_t> buffer(4098);
        auto size = static_cast<std::int32_t>(buffer.size());
        // The first fill after a start tops up with the first call ...
        QVERIFY(w->audMainFillBuffer(buffer.data(), size));
        QCOMPARE(size, 4098);
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"654321"});
        // The whole buffer must match a freshly generated group, so the call starts at the first
        // sample with nothing before it.
        QVERIFY(buffer == CallGroupStart("123456", buffer.size()));
        // ... whose group lasts four buffers; the fifth takes the next call.
        for (int i = 0; i < 3; ++i) QVERIFY(w->audMainFillBuffer(buffer.data(), size));
        // Fills two to four play on from the group already begun and must leave the second call
        // waiting.
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"654321"});
        QVERIFY(w->audMainFillBuffer(buffer.data(), size));
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{});
    }

    void pauseBoxHoldsTheQueue() {
        TWindowUnderTest w;
        w->lstBuffer->addItem("123456");
        // The box is checked before the first fill, so no call is under way when the pause begins.
        QTest::mouseClick(w->chkPause, Qt::LeftButton);
        QVERIFY(w->chkPause->isChecked());
        std::vector<std::uint8_t> buffer(4098);
        std::int32_t size = 4098;
        // A single fill would have taken the entry without the pause; twelve must all succeed and
        // still leave it queued.
        for (int i = 0; i < 12; ++i) QVERIFY(w->audMainFillBuffer(buffer.data(), size));
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{"123456"});
        QTest::mouseClick(w->chkPause, Qt::LeftButton);
        // Idle groups are the shortest; within five more buffers one runs out and the call is taken.
        for (int i = 0; i < 5 && w->lstBuffer->count() > 0; ++i) QVERIFY(w->audMainFillBuffer(buffer.data(), size));
        // The loop stops as soon as the entry is taken; if five fills did not take it, this
        // comparison fails.
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{});
    }

    void malformedEntryIsDroppedAndReported() {
        TWindowUnderTest w;
        // The malformed entry is on top, so the fill meets it before the good one.
        for (const char* entry : {"12x456", "123456"}) w->lstBuffer->addItem(entry);
        std::vector<std::uint8_t> buffer(4098);
        std::int32_t size = 4098;
        QVERIFY(w->audMainFillBuffer(buffer.data(), size));
        QCOMPARE(size, 4098);
        // One fill has removed both entries: it dropped the first and went on to the second
        // instead of ending there.
        QCOMPARE(QueueOf(*w->lstBuffer), QStringList{});
        // The samples are those of the good call from the very start, so the dropped entry adds no
        // sound or gap.
        QVERIFY(buffer == CallGroupStart("123456", buffer.size()));
        // One message for two entries: the good call is not reported, and the text names the entry
        // that was dropped.
        QCOMPARE(w.Messages.size(), std::size_t{1});
        QVERIFY2(w.Messages[0].find("'12x456'") != std::string::npos, w.Messages[0].c_str());
        QVERIFY(!w.Details[0].empty());
    }
};

// Supplies main with the application object that the widgets and the clipboard need. The moc
// output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TCallEntryTest)
#include "tst_CallEntry.moc"
