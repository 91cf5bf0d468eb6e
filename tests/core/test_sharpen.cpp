// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/resample.h"
#include "imaging/sharpen.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

#include "coresupport.h"

#include <QtTest>
#include <algorithm>

using namespace lumivast;
using testsupport::RandomBitmap;
using testsupport::TNoise;

Q_DECLARE_METATYPE(TUnsharpMask)
Q_DECLARE_METATYPE(TSharpenLevel)
Q_DECLARE_METATYPE(TBitmap)

namespace {

// The unsharp mask written out pixel by pixel from its definition in
// sharpen.h, with the edge rule as coordinate clamping: no padding, no ring
// of rows, no vectors. Every instruction-set level must match it.
TBitmap ReferenceUnsharp(const TBitmap& source, const TUnsharpMask& mask)
{
    const int w = source.Width(), h = source.Height(), taps = static_cast<int>(mask.Weights.size());
    const int reach = taps / 2;
    TBitmap out(w, h);
    const auto at = [&](int x, int y, int c) {
        return source.ScanLine(std::clamp(y, 0, h - 1))[3 * std::clamp(x, 0, w - 1) + c];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int blur = 0;
                for (int j = 0; j < taps; ++j) {
                    int row = 0;
                    for (int k = 0; k < taps; ++k)
                        row += mask.Weights[static_cast<std::size_t>(k)] * at(x + k - reach, y + j - reach, c);
                    blur += mask.Weights[static_cast<std::size_t>(j)] * row;
                }
                const int channel = at(x, y, c);
                const int d64 = static_cast<int>(std::floor((channel * 16384.0 - blur + 128) / 256.0));
                const int change = std::abs(d64) >= 64 * mask.Threshold
                                       ? static_cast<int>(std::floor((d64 * mask.Amount64 + 2048) / 4096.0))
                                       : 0;
                out.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(std::clamp(channel + change, 0, 255));
            }
    return out;
}

QString FirstDifference(const TBitmap& a, const TBitmap& b)
{
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < 3 * a.Width(); ++i)
            if (a.ScanLine(y)[i] != b.ScanLine(y)[i])
                return QStringLiteral("row %1 byte %2: %3 vs %4")
                    .arg(y)
                    .arg(i)
                    .arg(a.ScanLine(y)[i])
                    .arg(b.ScanLine(y)[i]);
    return QString();
}

TBitmap Filled(int w, int h, std::uint8_t value)
{
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
        std::fill_n(b.ScanLine(y), 3 * w, value);
    return b;
}

// A grey picture dark (60) left of column `edge`, light (190) from it on.
TBitmap Step(int w, int h, int edge)
{
    TBitmap b = Filled(w, h, 60);
    for (int y = 0; y < h; ++y)
        std::fill(b.ScanLine(y) + 3 * edge, b.ScanLine(y) + 3 * w, std::uint8_t{190});
    return b;
}

const TSharpenLevel kLevels[] = {TSharpenLevel::Low, TSharpenLevel::Standard, TSharpenLevel::High};

}  // namespace

class TestSharpen : public QObject {
    Q_OBJECT
private slots:
    void figures();
    void fastLoopsMatchReference_data();
    void fastLoopsMatchReference();
    void sameBytesWhateverTheThreads();
    void flatAndNoiseStayUntouched_data();
    void flatAndNoiseStayUntouched();
    void edgeGainsContrastByLevel();
    void clampsInsteadOfWrapping();
    void refusals();
};

void TestSharpen::figures()
{
    QVERIFY(UnsharpMaskFor(TSharpenLevel::None, 1000, 667).Weights.empty());
    // Every kernel sums to 128, is symmetric and peaks in the middle; it
    // widens (the centre loses weight) as the output grows.
    int lastCentre = 129;
    for (const int side : {200, 640, 1000, 2000, 4000, 8000}) {
        const TUnsharpMask m = UnsharpMaskFor(TSharpenLevel::Standard, side / 2, side);
        const auto& w = m.Weights;
        QVERIFY2(w.size() % 2 == 1 && w.size() >= 3, qPrintable(QString::number(side)));
        int total = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            total += w[k];
            QCOMPARE(w[k], w[w.size() - 1 - k]);
            QVERIFY(w[k] > 0 && w[k] <= w[w.size() / 2]);
        }
        QCOMPARE(total, 128);
        const int centre = w[w.size() / 2];
        QVERIFY2(centre <= lastCentre, qPrintable(QString::number(side)));
        lastCentre = centre;
    }
    QVERIFY(UnsharpMaskFor(TSharpenLevel::Standard, 8000, 10).Weights.size() >
            UnsharpMaskFor(TSharpenLevel::Standard, 640, 10).Weights.size());
    QCOMPARE(SharpenSigma(1000), 0.7);
    // Stronger levels push harder, and the weakest ignores the most noise.
    const TUnsharpMask low = UnsharpMaskFor(TSharpenLevel::Low, 1000, 667);
    const TUnsharpMask standard = UnsharpMaskFor(TSharpenLevel::Standard, 1000, 667);
    const TUnsharpMask high = UnsharpMaskFor(TSharpenLevel::High, 1000, 667);
    QVERIFY(low.Amount64 < standard.Amount64 && standard.Amount64 < high.Amount64);
    QVERIFY(low.Threshold >= standard.Threshold && standard.Threshold >= high.Threshold && high.Threshold > 0);
    QVERIFY(low.Weights == high.Weights);
}

void TestSharpen::fastLoopsMatchReference_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<TUnsharpMask>("mask");
    const TUnsharpMask standard = UnsharpMaskFor(TSharpenLevel::Standard, 1000, 667);
    const TUnsharpMask high = UnsharpMaskFor(TSharpenLevel::High, 6000, 4000);
    // Widest kernel, strongest push, no threshold: the sums at their limits.
    const TUnsharpMask extreme{GaussianWeights(3.0), 1023, 0};
    const QList<QSize> sizes = {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {5, 3}, {6, 11}, {37, 23}, {101, 64}};
    for (const QSize& s : sizes) {
        QTest::addRow("standard %dx%d", s.width(), s.height()) << s << standard;
        QTest::addRow("high 6000 px %dx%d", s.width(), s.height()) << s << high;
        QTest::addRow("extreme %dx%d", s.width(), s.height()) << s << extreme;
    }
    QTest::newRow("three taps") << QSize(40, 30) << TUnsharpMask{{32, 64, 32}, 64, 1};
    QTest::newRow("one tap") << QSize(40, 30) << TUnsharpMask{{128}, 500, 0};
    QTest::newRow("four hundred wide") << QSize(400, 7) << standard;
}

void TestSharpen::fastLoopsMatchReference()
{
    QFETCH(QSize, size);
    QFETCH(TUnsharpMask, mask);
    const TBitmap source =
        RandomBitmap(size.width(), size.height(), TPixelFormat::pf24bit,
                     static_cast<std::uint32_t>(size.width() * 7 + size.height()), TNoise::WithJumps);
    const TBitmap expected = ReferenceUnsharp(source, mask);
    const TResampleSimd best = ResampleSimd();
    for (int level = 0; level <= static_cast<int>(best); ++level) {
        SetResampleSimd(static_cast<TResampleSimd>(level));
        TBitmap target(size.width(), size.height());
        UnsharpMask(source, target, mask);
        SetResampleSimd(best);
        const QString difference = FirstDifference(target, expected);
        if (!difference.isEmpty())
            QFAIL(qPrintable(QStringLiteral("level %1: %2").arg(level).arg(difference)));
    }
}

void TestSharpen::sameBytesWhateverTheThreads()
{
    // Big enough to be split into a part per core: the same bytes with the
    // parts on helpers, with every share held (all parts on this thread) and
    // on one processor.
    const TBitmap source = RandomBitmap(500, 700, TPixelFormat::pf24bit, 91, TNoise::WithJumps);
    const TUnsharpMask mask = UnsharpMaskFor(TSharpenLevel::High, 2500, 3500);
    const TBitmap expected = ReferenceUnsharp(source, mask);
    const auto sharpen = [&] {
        TBitmap target(500, 700);
        UnsharpMask(source, target, mask);
        return target;
    };
    QCOMPARE(FirstDifference(sharpen(), expected), QString());
    {
        const TBusyShare mine;
        const testsupport::THeldShares others(BusyShareCount() - 1);
        QCOMPARE(FirstDifference(sharpen(), expected), QString());
    }
    TBitmap onOne;
    QVERIFY(testsupport::OnFirstCpus(1, [&] { onOne = sharpen(); }));
    QCOMPARE(FirstDifference(onOne, expected), QString());
    // In place, through the level.
    TBitmap inPlace(source);
    SharpenBitmap(inPlace, TSharpenLevel::High);
    const TBitmap direct = ReferenceUnsharp(source, UnsharpMaskFor(TSharpenLevel::High, 500, 700));
    QCOMPARE(FirstDifference(inPlace, direct), QString());
}

void TestSharpen::flatAndNoiseStayUntouched_data()
{
    QTest::addColumn<TBitmap>("picture");
    // Plain colours at the ends of the range: a blur that let the outside
    // in as black or white would put a rim along the edges.
    QTest::newRow("white") << Filled(31, 17, 255);
    QTest::newRow("black") << Filled(31, 17, 0);
    QTest::newRow("grey") << Filled(31, 17, 128);
    // Grain of one level on grey, below every level's threshold.
    TBitmap grain = Filled(64, 48, 120);
    std::mt19937 random(5);
    for (int y = 0; y < 48; ++y)
        for (int i = 0; i < 3 * 64; ++i)
            grain.ScanLine(y)[i] = static_cast<std::uint8_t>(120 + random() % 2);
    QTest::newRow("grain of one level") << grain;
}

void TestSharpen::flatAndNoiseStayUntouched()
{
    QFETCH(TBitmap, picture);
    for (const TSharpenLevel level : kLevels) {
        TBitmap b(picture);
        SharpenBitmap(b, level);
        QCOMPARE(FirstDifference(b, picture), QString());
    }
    // None leaves even a noisy picture alone.
    const TBitmap noisy = RandomBitmap(20, 20, TPixelFormat::pf24bit, 3);
    TBitmap b(noisy);
    SharpenBitmap(b, TSharpenLevel::None);
    QCOMPARE(FirstDifference(b, noisy), QString());
}

void TestSharpen::edgeGainsContrastByLevel()
{
    // Across a vertical step the dark side gets darker and the light side
    // lighter, more so by level; far from it, and along the picture's own
    // edges (rows 0 and last), nothing else changes.
    const TBitmap step = Step(60, 12, 30);
    int lastDark = 60, lastLight = 190;
    for (const TSharpenLevel level : kLevels) {
        TBitmap b(step);
        SharpenBitmap(b, level);
        for (const int y : {0, 5, 11}) {
            const std::uint8_t* row = b.ScanLine(y);
            QCOMPARE(row[3 * 0], 60);
            QCOMPARE(row[3 * 59], 190);
            QCOMPARE(row[3 * 20], 60);
            QCOMPARE(row[3 * 40], 190);
            QVERIFY(row[3 * 29] < lastDark);
            QVERIFY(row[3 * 30] > lastLight);
            QCOMPARE(row[3 * 29 + 1], row[3 * 29]);
        }
        lastDark = b.ScanLine(0)[3 * 29];
        lastLight = b.ScanLine(0)[3 * 30];
    }
}

void TestSharpen::clampsInsteadOfWrapping()
{
    // A white line on black pushed as hard as the figures allow: the line
    // stays white and its neighbours black; wrapping would turn them over.
    TBitmap b = Filled(21, 9, 0);
    for (int y = 0; y < 9; ++y)
        std::fill_n(b.ScanLine(y) + 3 * 10, 3, std::uint8_t{255});
    TBitmap target(21, 9);
    UnsharpMask(b, target, TUnsharpMask{GaussianWeights(1.4), 1023, 0});
    for (int y = 0; y < 9; ++y) {
        QCOMPARE(target.ScanLine(y)[3 * 10], 255);
        QCOMPARE(target.ScanLine(y)[3 * 9], 0);
        QCOMPARE(target.ScanLine(y)[3 * 11], 0);
    }
}

void TestSharpen::refusals()
{
    const TBitmap source = RandomBitmap(8, 8, TPixelFormat::pf24bit, 1);
    const TUnsharpMask good = UnsharpMaskFor(TSharpenLevel::Standard, 8, 8);
    struct TCase {
        const char* name;
        TBitmap target;
        TUnsharpMask mask;
    };
    const TCase cases[] = {
        {"32-bit target", TBitmap(8, 8, TPixelFormat::pf32bit), good},
        {"other size", TBitmap(8, 9), good},
        {"weights not summing to 128", TBitmap(8, 8), {{30, 60, 30}, 48, 2}},
        {"even count of weights", TBitmap(8, 8), {{64, 64}, 48, 2}},
        {"negative weight", TBitmap(8, 8), {{-10, 148, -10}, 48, 2}},
        {"amount too large", TBitmap(8, 8), {good.Weights, 1024, 2}},
        {"negative threshold", TBitmap(8, 8), {good.Weights, 48, -1}},
    };
    for (const TCase& c : cases) {
        TBitmap target(c.target);
        QVERIFY2(!testsupport::MessageOf([&] { UnsharpMask(source, target, c.mask); }).isNull(), c.name);
        QVERIFY2(testsupport::SameBitmap(target, c.target), c.name);
    }
    // Sharpening in place through UnsharpMask would read rows already written.
    TBitmap same(source);
    QVERIFY(!testsupport::MessageOf([&] { UnsharpMask(same, same, good); }).isNull());
    QVERIFY(testsupport::SameBitmap(same, source));
    TBitmap wide(8, 8, TPixelFormat::pf32bit);
    const TBitmap wideBefore(wide);
    QVERIFY(!testsupport::MessageOf([&] { SharpenBitmap(wide, TSharpenLevel::High); }).isNull());
    QVERIFY(testsupport::SameBitmap(wide, wideBefore));
}

QTEST_MAIN(TestSharpen)
#include "test_sharpen.moc"
