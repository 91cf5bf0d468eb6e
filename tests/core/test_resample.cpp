// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/resample.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

#include "coresupport.h"

#include <QtTest>
#include <random>

using namespace lumivast;
using testsupport::RandomBitmap;
using testsupport::TNoise;

// Declared so these types can be data-table columns read with QFETCH.
Q_DECLARE_METATYPE(ResampleFilter)
Q_DECLARE_METATYPE(TContributors)
Q_DECLARE_METATYPE(TKernelFunction)

namespace {

// A bitmap `rows` high whose every row is `row`, grey in all three channels.
TBitmap RowBitmap(const QList<int>& row, int rows)
{
    TBitmap b(static_cast<int>(row.size()), rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < row.size(); ++x)
            b.SetPixel(x, y, RGBColor(row[x], row[x], row[x]));
    return b;
}

// The resampler in its plainest form: the lists built per axis and the
// thread's channel buffers walked pixel by pixel. The fast passes must
// reproduce it byte for byte.
TBitmap ReferenceResample(TKernelFunction kernel, const TBitmap& source, int dw, int dh, float radius)
{
    const int sw = source.Width(), sh = source.Height();
    TBitmap target(dw, dh);
    // Intermediate result: already the target width, still the source height, so the horizontal
    // pass runs first and the vertical pass second.
    TBitmap work(dw, sh);
    const TContributorList columns = BuildContributorList(sw, dw, AxisScale(sw, dw), kernel, radius);
    for (int y = 0; y < sh; ++y) {
        // A pixel step of 3 bytes splits one 24-bit row into the thread's channel buffers; each
        // ApplyContributors call then writes the three channels of one work pixel.
        FillChannelLines(sw, 3, source.ScanLine(y));
        for (int x = 0; x < dw; ++x)
            ApplyContributors(columns[x].Count, columns[x].Contributors, work.ScanLine(y) + 3 * x);
    }
    const TContributorList rows = BuildContributorList(sh, dh, AxisScale(sh, dh), kernel, radius);
    for (int x = 0; x < dw; ++x) {
        // Here the step is BytesPerLine, so the buffers hold column x of the work bitmap read top
        // to bottom.
        FillChannelLines(sh, work.BytesPerLine(), work.ScanLine(0) + 3 * x);
        for (int y = 0; y < dh; ++y)
            ApplyContributors(rows[y].Count, rows[y].Contributors, target.ScanLine(y) + 3 * x);
    }
    ReleaseChannelBuffers();
    return target;
}

TBitmap Stretch(const TBitmap& source, int dw, int dh, ResampleFilter filter, float radius = 0)
{
    // StretchBitmap takes the source by non-const reference, so a copy is passed and the caller's
    // bitmap stays const.
    TBitmap src = source;
    TBitmap target;
    StretchBitmap(dw, dh, filter, radius, src, target);
    return target;
}

// Reads byte 3 * x + channel of every pixel in row y, so the bitmap must be 3 bytes per pixel;
// channel defaults to 2.
QList<int> Row(const TBitmap& b, int y, int channel = 2)
{
    QList<int> row;
    for (int x = 0; x < b.Width(); ++x)
        row.append(b.ScanLine(y)[3 * x + channel]);
    return row;
}

// Index of the first differing byte, or -1.
QString FirstDifference(const TBitmap& a, const TBitmap& b)
{
    // Sizes are compared first. Then only the first 3 * width bytes of each row are checked, so
    // line padding is ignored; equal bitmaps give an empty string.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.Width()).arg(a.Height()).arg(b.Width()).arg(b.Height());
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

// Kernels outside the seven, to drive the rare arithmetic: negative totals,
// totals of 0, totals too large for the fast division, weights too wide for
// 16 bits.
float NegatedLanczos(float x)
{
    // Lanczos3 with every weight negated: same shape, totals below zero.
    return -Lanczos3Weight(x);
}
float OddKernel(float x)
{
    // An odd function, w(-x) = -w(x): taps placed symmetrically around a centre cancel, so a list
    // can total 0.
    return x;
}
float TallBox(float x)
{
    // About 60 times the box inside the box, plus the triangle's slope: totals far above one unit.
    return 60.0f * BoxWeight(x) + TriangleWeight(x);
}
float HugeBox(float x)
{
    // A box 200 times as tall, so single weights no longer fit in 16 bits.
    return 200.0f * BoxWeight(x);
}

// Index order matches the ResampleFilter values and KernelTable; only 0 to 6 are valid.
const char* FilterName(int f)
{
    static const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "Spline", "Lanczos3", "Mitchell"};
    return names[f];
}

}  // namespace

class TestResample : public QObject {
    Q_OBJECT

private slots:
    void lanczosMatchesLibrarySine();
    void equalSizeLists_data();
    void equalSizeLists();
    void lanczosLists_data();
    void lanczosLists();
    void rowExamples_data();
    void rowExamples();
    void uniformColourStays_data();
    void uniformColourStays();
    void hugeShrinkIsBlack_data();
    void hugeShrinkIsBlack();
    void refusedSizesChangeNothing_data();
    void refusedSizesChangeNothing();
    void zeroSizesWriteNothing();
    void tinySizesStayInsideTheLine_data();
    void tinySizesStayInsideTheLine();
    void fastPassesMatchReference_data();
    void fastPassesMatchReference();
    void sameBytesWhateverTheThreads();
};

void TestResample::lanczosMatchesLibrarySine()
{
    // The kernels take the FPU's sine for speed; the weights must be those
    // of the long double library sine. (Checked once over every float in
    // [0, 3); here a spread-out sample.)
    const auto sinc = [](float x) -> float {
        if (x == 0.0f)
            return 1.0f;
        // π·x is taken in long double and rounded to float before sinl, so the reference sees the
        // same float argument as a float computation would.
        const float y = static_cast<float>(3.14159265358979323846264338327950288L * x);
        return static_cast<float>(sinl(static_cast<long double>(y)) / y);
    };
    QCOMPARE(NormalizedSinc(0.0f), 1.0f);
    std::mt19937 random(42);
    std::uniform_real_distribution<float> anywhere(0.0f, 3.0f);
    for (int n = 0; n < 60000; ++n) {
        // The first 1000 samples are evenly spaced, 0.003 apart from 0; the rest are random from
        // the fixed seed 42.
        const float a = n < 1000 ? n * (3.0f / 1000) : anywhere(random);
        // Lanczos3 as sinc(x / 3) · sinc(x), multiplied in long double and only then rounded to
        // float.
        const float expected =
            static_cast<float>(static_cast<long double>(sinc(static_cast<float>(static_cast<long double>(a) / 3.0L))) *
                               static_cast<long double>(sinc(a)));
        // Both a and -a are checked, so the kernel must also be symmetric.
        if (Lanczos3Weight(a) != expected || Lanczos3Weight(-a) != expected)
            QFAIL(qPrintable(QStringLiteral("Lanczos3Weight(%1) differs").arg(static_cast<double>(a), 0, 'a')));
    }
    QCOMPARE(Lanczos3Weight(3.0f), 0.0f);
}

void TestResample::equalSizeLists_data()
{
    QTest::addColumn<int>("filter");
    // Entries are a weight in 256ths followed by a source index.
    QTest::addColumn<TContributors>("middle");  // the list of pixel 4 of 8
    const TContributors single{{256, 4}};
    QTest::newRow("Box") << 0 << single;
    QTest::newRow("Triangle") << 1 << single;
    QTest::newRow("Hermite") << 2 << single;
    // Bell spreads 32 + 192 + 32 = 256 over the neighbours.
    QTest::newRow("Bell") << 3 << TContributors{{32, 3}, {192, 4}, {32, 5}};
    // Each weight is rounded on its own: 43 + 171 + 43 = 257.
    QTest::newRow("Spline") << 4 << TContributors{{43, 3}, {171, 4}, {43, 5}};
    QTest::newRow("Lanczos3") << 5 << single;
    QTest::newRow("Mitchell") << 6 << TContributors{{14, 3}, {228, 4}, {14, 5}};
}

void TestResample::equalSizeLists()
{
    QFETCH(int, filter);
    QFETCH(TContributors, middle);
    // Equal lengths give scale 1, so the kernel is not widened or narrowed.
    QCOMPARE(AxisScale(8, 8), 1.0f);
    const TContributorList list = BuildContributorList(8, 8, 1.0f, KernelTable[filter], KernelRadius[filter]);
    QCOMPARE(list.size(), std::size_t{8});
    QCOMPARE(list[4].Count, static_cast<int>(middle.size()));
    QCOMPARE(list[4].Contributors, middle);
}

void TestResample::lanczosLists_data()
{
    QTest::addColumn<int>("sourceLength");
    QTest::addColumn<int>("targetLength");
    QTest::addColumn<int>("target");
    QTest::addColumn<TContributors>("expected");
    // Enlarging 3 -> 5 (scale 2): the centre 0.5 mirrors both ends; sum 254.
    QTest::newRow("enlarge 3 to 5, pixel 1")
        << 3 << 5 << 1 << TContributors{{6, 2}, {-35, 1}, {156, 0}, {156, 1}, {-35, 2}, {6, 2}};
    // Shrinking 9 -> 5 (scale 0.5, half-width 6): every other tap is a zero.
    QTest::newRow("shrink 9 to 5, pixel 0")
        << 9 << 5 << 0 << TContributors{{3, 5}, {-17, 3}, {78, 1}, {128, 0}, {78, 1}, {-17, 3}, {3, 5}};
}

void TestResample::lanczosLists()
{
    QFETCH(int, sourceLength);
    QFETCH(int, targetLength);
    QFETCH(int, target);
    QFETCH(TContributors, expected);
    const float k = AxisScale(sourceLength, targetLength);
    const TContributorList list = BuildContributorList(sourceLength, targetLength, k, Lanczos3Weight, 3.0f);
    QCOMPARE(list[target].Count, static_cast<int>(expected.size()));
    QCOMPARE(list[target].Contributors, expected);
}

void TestResample::rowExamples_data()
{
    QTest::addColumn<ResampleFilter>("filter");
    QTest::addColumn<QList<int>>("row");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("Bell equal size, mirrored ends differ")
        << ResampleFilter::Bell << QList<int>{0, 100, 100, 0} << QList<int>{25, 87, 87, 12};
    QTest::newRow("Triangle 2 to 3") << ResampleFilter::Triangle << QList<int>{0, 255} << QList<int>{0, 127, 255};
    QTest::newRow("Hermite 2 to 3") << ResampleFilter::Hermite << QList<int>{0, 255} << QList<int>{0, 127, 255};
    QTest::newRow("Box 2 to 3") << ResampleFilter::Box << QList<int>{0, 255} << QList<int>{0, 0, 255};
    QTest::newRow("Box 2 to 4") << ResampleFilter::Box << QList<int>{0, 255} << QList<int>{0, 0, 255, 255};
    QTest::newRow("Lanczos3 3 to 5") << ResampleFilter::Lanczos3 << QList<int>{0, 255, 0}
                                     << QList<int>{0, 121, 255, 168, 0};
    QTest::newRow("Lanczos3 9 to 5") << ResampleFilter::Lanczos3 << QList<int>{0, 32, 64, 96, 128, 160, 192, 224, 255}
                                     << QList<int>{10, 62, 128, 192, 252};
}

void TestResample::rowExamples()
{
    QFETCH(ResampleFilter, filter);
    QFETCH(QList<int>, row);
    QFETCH(QList<int>, expected);
    // Two identical rows and an unchanged height: the vertical pass copies.
    const TBitmap result = Stretch(RowBitmap(row, 2), static_cast<int>(expected.size()), 2, filter);
    QCOMPARE(result.Width(), static_cast<int>(expected.size()));
    QCOMPARE(result.Height(), 2);
    // RowBitmap made every channel the same grey, so each channel must match the expected row.
    for (int y = 0; y < 2; ++y)
        for (int channel = 0; channel < 3; ++channel)
            QCOMPARE(Row(result, y, channel), expected);
}

void TestResample::uniformColourStays_data()
{
    QTest::addColumn<ResampleFilter>("filter");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    // Enlarging, shrinking, equal size, an extreme aspect change and a single source column.
    const QList<QPair<QSize, QSize>> sizes = {
        {{40, 30}, {97, 71}}, {{97, 71}, {40, 30}}, {{33, 33}, {33, 33}},
        {{5, 4}, {300, 2}},   {{300, 200}, {7, 5}}, {{1, 6}, {9, 3}},
    };
    // 7 filters times 6 size pairs gives 42 rows.
    for (int f = 0; f < 7; ++f)
        for (const auto& [from, to] : sizes)
            QTest::addRow("%s %dx%d to %dx%d", FilterName(f), from.width(), from.height(), to.width(), to.height())
                << static_cast<ResampleFilter>(f) << from << to;
}

void TestResample::uniformColourStays()
{
    QFETCH(ResampleFilter, filter);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    TBitmap source(from.width(), from.height());
    const TColor colour = RGBColor(201, 7, 130);
    source.Canvas().Brush.Color = colour;
    source.Canvas().FillRect(source.Canvas().ClipRect());
    const TBitmap result = Stretch(source, to.width(), to.height(), filter);
    QCOMPARE(result.Width(), to.width());
    QCOMPARE(result.Height(), to.height());
    // A flat colour must come through exactly, down to the last bit of every pixel; on failure the
    // pixel is printed in hex.
    for (int y = 0; y < result.Height(); ++y)
        for (int x = 0; x < result.Width(); ++x)
            if (result.Pixel(x, y) != colour)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(result.Pixel(x, y), 6, 16)));
}

void TestResample::hugeShrinkIsBlack_data()
{
    QTest::addColumn<ResampleFilter>("filter");
    QTest::newRow("Box") << ResampleFilter::Box;
    QTest::newRow("Triangle") << ResampleFilter::Triangle;
    QTest::newRow("Hermite") << ResampleFilter::Hermite;
    QTest::newRow("Lanczos3") << ResampleFilter::Lanczos3;
}

void TestResample::hugeShrinkIsBlack()
{
    // Scale 1/1025 horizontally: every weight rounds to 0, the lists are
    // empty and an empty list gives 0.
    QFETCH(ResampleFilter, filter);
    TBitmap source(1026, 3);
    source.Canvas().Brush.Color = clWhite;
    source.Canvas().FillRect(source.Canvas().ClipRect());
    const TContributorList list = BuildContributorList(
        1026, 2, AxisScale(1026, 2), KernelTable[static_cast<int>(filter)], KernelRadius[static_cast<int>(filter)]);
    QCOMPARE(list[0].Count, 0);
    QCOMPARE(list[1].Count, 0);
    const TBitmap result = Stretch(source, 2, 3, filter);
    for (int y = 0; y < 3; ++y)
        QCOMPARE(Row(result, y, 0) + Row(result, y, 1) + Row(result, y, 2), QList<int>(6, 0));
}

void TestResample::refusedSizesChangeNothing_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("width 1 from 5") << QSize(5, 4) << QSize(1, 4);
    QTest::newRow("width 1 from 2, shrinking height") << QSize(2, 8) << QSize(1, 3);
    QTest::newRow("source 1 high") << QSize(5, 1) << QSize(3, 3);
    QTest::newRow("target 1 high") << QSize(5, 4) << QSize(3, 1);
    QTest::newRow("1 x 1 to 1 x 1") << QSize(1, 1) << QSize(1, 1);
}

void TestResample::refusedSizesChangeNothing()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    TBitmap source = RandomBitmap(from.width(), from.height(), TPixelFormat::pf24bit, 7, TNoise::WithJumps);
    // The source is made 32-bit first, so any format conversion made before the refusal would
    // show.
    source.SetPixelFormat(TPixelFormat::pf32bit);
    const TBitmap sourceBefore = source;
    // The target starts with random pixels, so any write before the throw would show.
    TBitmap target = RandomBitmap(6, 5, TPixelFormat::pf24bit, 8, TNoise::WithJumps);
    const TBitmap targetBefore = target;
    QVERIFY_THROWS_EXCEPTION(Exception,
                             StretchBitmap(to.width(), to.height(), ResampleFilter::Lanczos3, 0, source, target));
    QCOMPARE(source.PixelFormat(), TPixelFormat::pf32bit);
    QCOMPARE(source.ToImage(), sourceBefore.ToImage());
    QCOMPARE(target.ToImage(), targetBefore.ToImage());

    TBitmap direct(to.width(), to.height());
    TBitmap source24 = RandomBitmap(from.width(), from.height(), TPixelFormat::pf24bit, 7, TNoise::WithJumps);
    // ResampleTwoPass, given a target already of the refused size, must throw as well.
    QVERIFY_THROWS_EXCEPTION(Exception, ResampleTwoPass(Lanczos3Weight, source24, direct, 3.0f));
}

void TestResample::zeroSizesWriteNothing()
{
    TBitmap source = RandomBitmap(10, 8, TPixelFormat::pf24bit, 3, TNoise::WithJumps);
    TBitmap target;
    // A zero on either side is no error: the target takes the asked-for size, zero included, and
    // no exception follows.
    StretchBitmap(0, 5, ResampleFilter::Lanczos3, 0, source, target);
    QCOMPARE(target.Width(), 0);
    QCOMPARE(target.Height(), 5);
    StretchBitmap(7, 0, ResampleFilter::Lanczos3, 0, source, target);
    QCOMPARE(target.Height(), 0);
    // An empty source with a height of 1 on the other side is still "nothing
    // to do", not a refusal.
    TBitmap empty(0, 1);
    StretchBitmap(4, 1, ResampleFilter::Lanczos3, 0, empty, target);
    QCOMPARE(target.Width(), 4);
    QCOMPARE(target.Height(), 1);
}

void TestResample::tinySizesStayInsideTheLine_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("sourceLength");
    QTest::addColumn<int>("targetLength");
    for (int target : {1, 2, 3, 6})
        for (int source : {1, 2}) {
            // Target width 1 from a source wider than 1 is refused, so those rows are left out.
            if (target == 1 && source > 1)
                continue;
            // Filter 5 is Lanczos3 in KernelTable order.
            QTest::addRow("Lanczos3 %d to %d", source, target) << 5 << source << target;
        }
    QTest::addRow("Lanczos3 9 to 2") << 5 << 9 << 2;
    QTest::addRow("Lanczos3 9 to 3") << 5 << 9 << 3;
    QTest::addRow("Lanczos3 40 to 3") << 5 << 40 << 3;
    // Bell, Spline and Mitchell.
    for (int f : {3, 4, 6}) {
        QTest::addRow("%s 1 to 4", FilterName(f)) << f << 1 << 4;
        QTest::addRow("%s 7 to 2", FilterName(f)) << f << 7 << 2;
    }
}

void TestResample::tinySizesStayInsideTheLine()
{
    QFETCH(int, filter);
    QFETCH(int, sourceLength);
    QFETCH(int, targetLength);
    const TContributorList list = BuildContributorList(
        sourceLength, targetLength, AxisScale(sourceLength, targetLength), KernelTable[filter], KernelRadius[filter]);
    for (const TContributorEntry& entry : list)
        for (int n = 0; n < entry.Count; ++n) {
            // Every source index must lie in [0, sourceLength), however short the line.
            QVERIFY(entry.Contributors[n].SourceIndex >= 0);
            QVERIFY(entry.Contributors[n].SourceIndex < sourceLength);
        }
    // The same lengths on both axes, through the fast passes (a height of 1
    // is refused, so the vertical axis gets one pixel more).
    const int sh = sourceLength + 1, dh = targetLength + 1;
    const TBitmap source = RandomBitmap(sourceLength, sh, TPixelFormat::pf24bit, 11, TNoise::WithJumps);
    const TBitmap result = Stretch(source, targetLength, dh, static_cast<ResampleFilter>(filter));
    const TBitmap expected = ReferenceResample(KernelTable[filter], source, targetLength, dh, KernelRadius[filter]);
    QCOMPARE(FirstDifference(result, expected), QString());
}

void TestResample::fastPassesMatchReference_data()
{
    QTest::addColumn<TKernelFunction>("kernel");
    QTest::addColumn<float>("radius");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    const QList<QPair<QSize, QSize>> sizes = {
        {{37, 23}, {100, 61}},     // enlarging
        {{100, 61}, {37, 23}},     // shrinking
        {{50, 40}, {50, 40}},      // equal size
        {{64, 48}, {17, 100}},     // shrinking one way, enlarging the other
        {{1, 5}, {7, 9}},          // a single source column
        {{13, 2}, {40, 3}},        // two source rows
        {{640, 480}, {211, 157}},  // big enough to be split over threads
        {{160, 120}, {503, 377}},
    };
    for (int f = 0; f < 7; ++f)
        for (const auto& [from, to] : sizes)
            QTest::addRow("%s %dx%d to %dx%d", FilterName(f), from.width(), from.height(), to.width(), to.height())
                << KernelTable[f] << KernelRadius[f] << from << to;
    QTest::newRow("Lanczos3 radius 1.3") << KernelTable[5] << 1.3f << QSize(90, 70) << QSize(41, 130);
    // Radii other than the kernel's own, one smaller and one larger.
    QTest::newRow("Mitchell radius 4") << KernelTable[6] << 4.0f << QSize(90, 70) << QSize(41, 130);
    QTest::newRow("negative totals") << TKernelFunction(NegatedLanczos) << 3.0f << QSize(60, 50) << QSize(23, 87);
    QTest::newRow("totals of 0") << TKernelFunction(OddKernel) << 2.0f << QSize(60, 50) << QSize(150, 20);
    QTest::newRow("large totals") << TKernelFunction(TallBox) << 1.0f << QSize(60, 50) << QSize(91, 31);
    QTest::newRow("weights beyond 16 bits") << TKernelFunction(HugeBox) << 0.5f << QSize(60, 50) << QSize(91, 31);
    // 1500 columns down to 2 gives empty column lists, as in hugeShrinkIsBlack.
    QTest::newRow("huge shrink across") << KernelTable[5] << 3.0f << QSize(1500, 4) << QSize(2, 3);
    // Empty row lists: no work row is read, so none needs making.
    QTest::newRow("huge shrink down") << KernelTable[0] << 0.5f << QSize(5, 1100) << QSize(9, 2);
}

void TestResample::fastPassesMatchReference()
{
    QFETCH(TKernelFunction, kernel);
    QFETCH(float, radius);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    const TBitmap source = RandomBitmap(from.width(), from.height(), TPixelFormat::pf24bit,
                                        static_cast<std::uint32_t>(from.width() * 31 + to.height()), TNoise::WithJumps);
    const TBitmap expected = ReferenceResample(kernel, source, to.width(), to.height(), radius);
    // Every instruction-set level the processor offers must give the same
    // bytes as the plain loops.
    const TResampleSimd best = ResampleSimd();
    for (int level = 0; level <= static_cast<int>(best); ++level) {
        SetResampleSimd(static_cast<TResampleSimd>(level));
        TBitmap target(to.width(), to.height());
        ResampleTwoPass(kernel, source, target, radius);
        // The best level is restored before the check, so a QFAIL returning from the function
        // still leaves later tests at the best level.
        SetResampleSimd(best);
        const QString difference = FirstDifference(target, expected);
        if (!difference.isEmpty())
            QFAIL(qPrintable(QStringLiteral("level %1: %2").arg(level).arg(difference)));
    }
}

void TestResample::sameBytesWhateverTheThreads()
{
    // Big enough to be split into a part per core. The same bytes with the
    // parts spread over helper threads, with every part on this thread
    // because each share of the budget is held (as inside a batch worker on
    // every core), and as one part on one processor.
    const TBitmap source = RandomBitmap(1200, 900, TPixelFormat::pf24bit, 77, TNoise::WithJumps);
    const TBitmap expected = ReferenceResample(KernelTable[5], source, 400, 300, KernelRadius[5]);
    // Each call resamples into a new target.
    const auto resample = [&] {
        TBitmap target(400, 300);
        ResampleTwoPass(KernelTable[5], source, target, KernelRadius[5]);
        return target;
    };
    QCOMPARE(FirstDifference(resample(), expected), QString());
    {
        const TBusyShare mine;
        const testsupport::THeldShares others(BusyShareCount() - 1);
        // This thread's share plus the held ones take the whole budget, so ParallelFor can start
        // no helper and every part runs here.
        QCOMPARE(FreeBusyShares(), 0);
        QCOMPARE(FirstDifference(resample(), expected), QString());
    }
    TBitmap onOne;
    // A thread limited to the first processor sees a core count of 1, so the resample runs as a
    // single part.
    QVERIFY(testsupport::OnFirstCpus(1, [&] { onOne = resample(); }));
    QCOMPARE(FirstDifference(onOne, expected), QString());
}

QTEST_MAIN(TestResample)
#include "test_resample.moc"
