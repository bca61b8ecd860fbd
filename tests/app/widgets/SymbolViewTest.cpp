// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SymbolView.h"

#include <QTest>

using namespace lentara;

namespace {

// Checks a SymbolView on two points: the square box it asks for, and the colour it reports as its
// palette, style, fixed colour or colour role changes. The size cases run from a data table, with
// the minimum, maximum and hint all held to one side length. The colour cases feed the view
// palettes from this helper, which differ just in their text colour, and compare the result with
// what Theme returns for the palette the view holds at that moment.
QPalette paletteWithText(const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

class SymbolViewTest : public QObject {
    Q_OBJECT

private slots:
    void boxIsTheSizeScaledAndRoundedUp_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("boxScale");
        // The side is size times scale, taken up to a whole pixel: 34 × 1.2 = 40.8 gives 41, and
        // 11 × 1.35 = 14.85 gives 15.
        QTest::addColumn<int>("side");
        // The empty window's waveform, the empty track list's symbol, the metronome's speakers.
        QTest::newRow("34 at 1.2") << 34.0 << 1.2 << 41;
        QTest::newRow("22 at 1.3") << 22.0 << 1.3 << 29;
        QTest::newRow("11 at 1.35") << 11.0 << 1.35 << 15;
    }

    void boxIsTheSizeScaledAndRoundedUp() {
        QFETCH(qreal, size);
        QFETCH(qreal, boxScale);
        QFETCH(int, side);
        SymbolView view(QStringLiteral("waveform"), size, boxScale);
        QCOMPARE(view.sizeHint(), QSize(side, side));
        QCOMPARE(view.minimumSize(), QSize(side, side));
        QCOMPARE(view.maximumSize(), QSize(side, side));
    }

    void foregroundStyleFollowsThePalette() {
        SymbolView view(QStringLiteral("waveform"), 11, 1.35);
        view.setPalette(paletteWithText(Qt::black));
        // No style has been set yet, so this also pins secondary as the default.
        QCOMPARE(view.color(), Theme::foreground(view.palette(), Theme::Foreground::secondary));
        view.setForeground(Theme::Foreground::tertiary);
        view.setPalette(paletteWithText(Qt::darkBlue));
        QCOMPARE(view.color(), Theme::foreground(view.palette(), Theme::Foreground::tertiary));
    }

    void fixedColourIgnoresThePalette() {
        SymbolView view(QStringLiteral("waveform"), 11, 1.35);
        view.setColor(Qt::red);
        view.setPalette(paletteWithText(Qt::darkBlue));
        QCOMPARE(view.color(), QColor(Qt::red));
        // A role replaces the fixed red and is worked out from the palette the view already has,
        // without another setPalette call.
        view.setColorRole([](const QPalette& palette) { return Theme::red(palette); });
        QCOMPARE(view.color(), Theme::red(view.palette()));
    }
};

QTEST_MAIN(SymbolViewTest)
#include "SymbolViewTest.moc"
