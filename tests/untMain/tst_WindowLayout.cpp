// The window as the stored form describes it, read back from the live widgets; the level slider;
// the contact label and its mail link.

#include <BuildInfo.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <array>

#include "WindowFixture.h"
#include "untMain/MessageTexts.h"

using namespace tonkarel;
using tonkarel::window::test::TWindowUnderTest;

namespace {

struct TControl {
    const char* Name;
    const char* Parent;
    QRect Geometry;
    const char* CaptionProperty;  // nullptr: no caption
    const char* Caption;
    const char* Family;
    int PointSize;
};

const std::array<TControl, 11> Controls{{
    {"btnStart", "TfrmMain", {8, 8, 81, 37}, "text", "Start", "Verdana", 8},
    {"btnStop", "TfrmMain", {100, 8, 81, 37}, "text", "Stop", "Verdana", 8},
    {"GroupBox1", "TfrmMain", {220, 4, 109, 149}, "title", " Sendepuffer ", "Verdana", 8},
    {"lstBuffer", "GroupBox1", {12, 16, 85, 113}, nullptr, nullptr, "Verdana", 12},
    {"chkPause", "GroupBox1", {8, 132, 97, 13}, "text", "Puffer PAUSE", "Verdana", 8},
    {"GroupBox2", "TfrmMain", {12, 56, 169, 97}, "title", " Rufnummer eingeben ", "Verdana", 8},
    {"txtNummer", "GroupBox2", {8, 19, 153, 26}, nullptr, nullptr, "Verdana", 12},
    {"btnAdd", "GroupBox2", {8, 52, 153, 25}, "text", "Hinzufügen", "Verdana", 8},
    {"chkZufall", "GroupBox2", {28, 80, 117, 13}, "text", "Zufallsgenerator", "Verdana", 8},
    {"barAmplitude", "TfrmMain", {184, 4, 33, 153}, nullptr, nullptr, "MS Sans Serif", 8},
    {"lblInfo", "TfrmMain", {156, 156, 173, 13}, nullptr, nullptr, "Tahoma", 7},
}};

QStringList TabChain(QWidget& window) {
    QStringList names;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) names << w->objectName();
    }
    return names;
}

}  // namespace

class TWindowLayoutTest : public QObject {
    Q_OBJECT

public slots:
    void openMail(const QUrl& url) { openedUrls_ << url; }

private slots:
    void controlsAsStored() {
        TWindowUnderTest w;
        for (const TControl& c : Controls) {
            auto* widget = w->findChild<QWidget*>(c.Name);
            QVERIFY2(widget, c.Name);
            QCOMPARE(widget->parentWidget()->objectName(), QString(c.Parent));
            QCOMPARE(widget->geometry(), c.Geometry);
            if (c.CaptionProperty)
                QCOMPARE(widget->property(c.CaptionProperty).toString(), QString::fromUtf8(c.Caption));
            QCOMPARE(widget->font().family(), QString(c.Family));
            QCOMPARE(widget->font().pointSize(), c.PointSize);
        }
        // Version and date, " - " and the contact; the date written the German way.
        const QRegularExpression info(
            QStringLiteral("^%1 \\d\\d\\.\\d\\d\\.\\d{4} - %2$")
                .arg(QRegularExpression::escape(build::Version), QRegularExpression::escape(build::Contact)));
        QVERIFY2(info.match(w->lblInfo->text()).hasMatch(), qPrintable(w->lblInfo->text()));
        QCOMPARE(TabChain(*w.Window), (QStringList{"btnStart", "btnStop", "lstBuffer", "chkPause", "txtNummer",
                                                   "btnAdd", "chkZufall", "barAmplitude"}));
    }

    // With the fonts the build installs, no caption is cut off.
    void captionsFit() {
        TWindowUnderTest w;
        for (QWidget* widget : {static_cast<QWidget*>(w->btnStart), static_cast<QWidget*>(w->btnStop),
                                static_cast<QWidget*>(w->btnAdd), static_cast<QWidget*>(w->chkPause),
                                static_cast<QWidget*>(w->chkZufall), static_cast<QWidget*>(w->lblInfo)}) {
            QVERIFY2(widget->sizeHint().width() <= widget->width(),
                     qPrintable(widget->objectName() + ": " + QString::number(widget->sizeHint().width())));
        }
        for (QGroupBox* box : {w->GroupBox1, w->GroupBox2}) {
            QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) + 16 <= box->width(),
                     qPrintable(box->objectName()));
        }
    }

    void windowAsStored() {
        TWindowUnderTest w;
        QWidget& form = *w.Window;
        QCOMPARE(form.windowTitle(), QString("Tonkarel"));
        QCOMPARE(form.size(), QSize(341, 169));
        QCOMPARE(form.minimumSize(), QSize(341, 169));
        QCOMPARE(form.maximumSize(), QSize(341, 169));
        QCOMPARE(form.pos(), QPoint(246, 254));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.font().family(), QString("MS Sans Serif"));
        QCOMPARE(form.font().pointSize(), 8);
        QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));

        // Colours: maroon calls on the button face, the contact in green.
        form.ensurePolished();
        w->lstBuffer->ensurePolished();
        QCOMPARE(w->lstBuffer->palette().color(QPalette::Text), QColor(0x80, 0, 0));
        QCOMPARE(w->lstBuffer->palette().color(QPalette::Base), form.palette().color(QPalette::Button));
        QCOMPARE(w->lstBuffer->frameShape(), QFrame::NoFrame);
        QCOMPARE(w->txtNummer->palette().color(QPalette::Text), QColor(0x80, 0, 0));
        QCOMPARE(w->lblInfo->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));
        QVERIFY(w->lblInfo->alignment().testFlag(Qt::AlignRight));
        QCOMPARE(w->lblInfo->cursor().shape(), Qt::PointingHandCursor);
        // At most six characters: the field's validator holds that limit.
        QString seven = "1234567";
        int at = 7;
        QVERIFY(w->txtNummer->validator() != nullptr);
        QCOMPARE(w->txtNummer->validator()->validate(seven, at), QValidator::Invalid);

        form.show();
        w->lstBuffer->addItem("123456");
        QCOMPARE(w->lstBuffer->visualItemRect(w->lstBuffer->item(0)).height(), 18);

        // Stopped at start-up, the random timer off, the component and the signal set up.
        QVERIFY(w->btnStart->isEnabled());
        QVERIFY(!w->btnStop->isEnabled());
        QCOMPARE(w->tmrZufall->interval(), 500);
        QVERIFY(!w->tmrZufall->isActive());
        QCOMPARE(w->audMain->BufferSize(), 4098);
        QCOMPARE(w->audMain->FrameRate(), 22025);
        QCOMPARE(w->audMain->Quantization(), std::uint16_t{8});
        QVERIFY(w->Signal.ToneTable == signal::EurosignalToneTable);
        QCOMPARE(w->Signal.SampleRate, std::uint16_t{22025});
        QCOMPARE(w->Signal.Amplitude, std::uint8_t{100});
    }

    void sliderAsStored() {
        TWindowUnderTest w;
        QSlider& bar = *w->barAmplitude;
        QCOMPARE(bar.orientation(), Qt::Vertical);
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), 12);
        QCOMPARE(bar.value(), 2);
        QCOMPARE(bar.pageStep(), 2);
        QCOMPARE(bar.singleStep(), 0);
        QCOMPARE(bar.tickPosition(), QSlider::TicksBothSides);
        QCOMPARE(bar.tickInterval(), 1);
        // Position 0 at the top, growing downwards: a click above the thumb moves it a page towards 0,
        // one below it a page towards 12; Page Up and Page Down move it a page the way they point.
        w.Window->show();
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, 2));
        QCOMPARE(bar.value(), 0);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, bar.height() - 3));
        QCOMPARE(bar.value(), 2);
        QTest::keyClick(&bar, Qt::Key_PageDown);
        QCOMPARE(bar.value(), 4);
        QTest::keyClick(&bar, Qt::Key_PageUp);
        QTest::keyClick(&bar, Qt::Key_PageUp);
        QCOMPARE(bar.value(), 0);
        QTest::keyClick(&bar, Qt::Key_PageDown);
        QCOMPARE(bar.value(), 2);
        // The line size is 0: the arrow keys do not move it at all.
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
            QTest::keyClick(&bar, key);
            QCOMPARE(bar.value(), 2);
        }
        QCOMPARE(int{w->Signal.Amplitude}, 100);
    }

    // The groove is drawn plain: no part of it is filled towards the thumb, so away from the thumb
    // it looks the same wherever the thumb stands.
    void sliderGrooveWithoutFill() {
        TWindowUnderTest w;
        QSlider& bar = *w->barAmplitude;
        w.Window->show();
        auto middleAt = [&](int position) {
            bar.setValue(position);
            const QImage image = bar.grab().toImage();
            // The middle third: clear of the thumb at either end.
            return image.copy(0, image.height() / 3, image.width(), image.height() / 3);
        };
        const QImage top = middleAt(0);
        const QImage bottom = middleAt(12);
        QVERIFY(!top.isNull());
        QVERIFY(top == bottom);
        QCOMPARE(middleAt(0), top);
    }

    void amplitudeForEveryPosition() {
        TWindowUnderTest w;
        constexpr std::array<int, 13> Expected{120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 1};
        for (int position = 12; position >= 0; --position) {
            w->barAmplitude->setValue(position);
            QCOMPARE(int{w->Signal.Amplitude}, Expected[static_cast<std::size_t>(position)]);
        }
    }

    // The desktop is asked first whether a program takes mailto: links (a stand-in xdg-mime
    // answers); without one the operator is told, rather than the link handed to nothing.
    void contactLabelOpensTheMailLink_data() {
        QTest::addColumn<QString>("xdgMime");  // the stand-in's script; empty: none on the path
        QTest::addColumn<bool>("opened");
        const QString answer = QStringLiteral(
            "#!/bin/sh\n[ \"$*\" = \"query default x-scheme-handler/mailto\" ] && printf '%s\\n' %1\nexit 0\n");
        QTest::newRow("a mail program is set") << answer.arg("thunderbird.desktop") << true;
        QTest::newRow("none is set") << answer.arg("''") << false;
        QTest::newRow("only blanks come back") << answer.arg("'  '") << false;
        QTest::newRow("none is set, and it says so in its exit status")
            << QStringLiteral("#!/bin/sh\nexit 4\n") << false;
        // Not asked, not known: the link is handed over as before.
        QTest::newRow("no xdg-mime to ask") << QString() << true;
    }
    void contactLabelOpensTheMailLink() {
        QFETCH(QString, xdgMime);
        QFETCH(bool, opened);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        if (!xdgMime.isEmpty()) {
            QFile script(bin.filePath("xdg-mime"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(xdgMime.toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // The stand-in alone: sh and printf are found by their shell's own path.
        qputenv("PATH", QFile::encodeName(bin.path()));
        TWindowUnderTest w;
        QDesktopServices::setUrlHandler("mailto", this, "openMail");
        openedUrls_.clear();
        w.Window->show();
        QTest::mouseClick(w->lblInfo, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler("mailto");
        qputenv("PATH", path);
        if (opened) {
            QCOMPARE(openedUrls_.size(), 1);
            QCOMPARE(openedUrls_[0].toString(), QStringLiteral("mailto:%1?subject=Tonkarel").arg(build::Contact));
            QVERIFY(w.Messages.empty());
        } else {
            QVERIFY(openedUrls_.empty());
            QCOMPARE(w.Messages.size(), std::size_t{1});
            QCOMPARE(w.Messages[0], std::string(window::NoMailProgramText));
            QVERIFY2(w.Details[0].find("x-scheme-handler/mailto") != std::string::npos, w.Details[0].c_str());
        }
    }

private:
    QList<QUrl> openedUrls_;
};

QTEST_MAIN(TWindowLayoutTest)
#include "tst_WindowLayout.moc"
