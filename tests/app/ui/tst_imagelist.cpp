/*
 * Checks the pictures an ImageList draws by rendering them to images and judging their pixels, not
 * by comparing with stored pictures. The tests pass a picture through render(), then measure
 * coverage with opaquePixels(), difference with differingPixels(), or name a sampled colour with
 * colourName(). Two sample points tie them to the drawing: one on a monitor's screen, one on a
 * lock's body. Both are given in 32nds of the side, so the same checks serve 16 and 32 pixels. If
 * either part moves in the drawing, its point must move here too.
 */
#include "app/ui/ImageList.h"

#include <QColor>
#include <QImage>
#include <QtTest>

namespace {

// Every index the program refers to; the rest may be blank.
const QList<int> kUsed = {0,  1,  2,  3,  4,  5,  7,  8,  10, 11, 12, 14, 15, 16, 17, 18,
                          19, 20, 21, 22, 23, 24, 26, 29, 30, 31, 32, 33, 37, 38, 39, 40,
                          41, 42, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56};

// The status pictures of a user node, each with the colour its screen shows.
const QList<QPair<int, QString>> kStatuses = {
    {1, "green"},  {2, "yellow"},  {3, "red"},     {4, "blue"},     {5, "white"},     {33, "orange"},
    {38, "green"}, {39, "orange"}, {44, "grey"},   {47, "yellow"},  {48, "yellow"},
};

// One fixed format matters for whole-image comparisons: QImage treats two images of different
// formats as unequal even when they look the same.
QImage render(const ImageList &list, int index, int size)
{
    return list.pixmap(index, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

int opaquePixels(const QImage &image)
{
    // An alpha of 129 counts and 128 does not, so faint edge pixels add nothing to a picture's
    // coverage.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

// Pixels that a viewer would see as different (colour or coverage).
int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    // Both images must have the same size, as b is read at a's coordinates.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The largest gap in one channel decides, not the sum: greys 100 and 140 give 40 and
            // pass as alike, while a red of 0 against 49 counts as different.
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            count += d > 48;
        }
    }
    return count;
}

QString colourName(const QColor &c)
{
    // The order of the tests matters. Alpha goes first, as a see-through pixel has no colour worth
    // naming; then low saturation, because QColor gives greys a hue of -1, which would pass below
    // as red.
    if (c.alpha() < 250)
        return "transparent";
    if (c.hsvSaturationF() < 0.15) {
        if (c.valueF() > 0.85)
            return "white";
        return c.valueF() > 0.3 ? "grey" : "black";
    }
    // Red wraps round the hue circle, so it takes 345 to 359 as well as 0 to 11. The later bands
    // test just an upper bound and must stay in ascending order: hue 50 falls past orange and
    // becomes yellow, while 260 to 344 ends as other.
    const int hue = c.hsvHue();
    if (hue < 12 || hue >= 345)
        return "red";
    if (hue < 42)
        return "orange";
    if (hue < 70)
        return "yellow";
    if (hue < 170)
        return "green";
    if (hue < 260)
        return "blue";
    return "other";
}

} // namespace

class TestImageList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusScreenShowsItsColour_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("colour");
        for (const auto &[index, colour] : kStatuses) {
            // Eleven statuses at two sizes give 22 rows, and QtTest runs the test once for each.
            for (int size : {16, 32})
                QTest::addRow("%d at %d px", index, size) << index << size << colour;
        }
    }

    void statusScreenShowsItsColour()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(QString, colour);
        ImageList list;
        const QImage image = render(list, index, size);
        QCOMPARE(image.size(), QSize(size, size));
        // At 16 pixels this asks for more than 128 opaque pixels out of 256.
        QVERIFY2(opaquePixels(image) > size * size / 2, "a monitor fills most of its square");
        // a point on the screen that no mark covers: left of centre, upper half
        const QColor sample = image.pixelColor(size * 7 / 32, size * 11 / 32);
        // Whole-number division puts the sample at (3, 5) for 16 pixels and at (7, 11) for 32.
        QCOMPARE(colourName(sample), colour);
    }

    void everyUsedPictureIsDrawnAndDistinct()
    {
        ImageList list;
        QHash<int, QImage> images;
        // The pictures are all rendered before any are compared, since operator[] below would hand
        // back an empty image for a missing index.
        for (int index : kUsed) {
            images[index] = render(list, index, 16);
            QVERIFY2(opaquePixels(images[index]) >= 40, qPrintable(QString("picture %1 is empty").arg(index)));
        }
        for (int i = 0; i < kUsed.size(); ++i) {
            // Starting at i + 1 takes a pair once and keeps a picture from being compared with
            // itself, which would find no difference and fail.
            for (int j = i + 1; j < kUsed.size(); ++j) {
                const int a = kUsed[i], b = kUsed[j];
                QVERIFY2(differingPixels(images[a], images[b]) >= 5,
                         qPrintable(QString("pictures %1 and %2 look alike").arg(a).arg(b)));
            }
        }
    }

    // A user's lock sits in the lower left corner of its picture, clear of
    // the screen that tells its status.
    void markShowsBesideTheStatus_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("screen");
        const QList<QPair<int, QString>> pictures = {{1, "green"}, {3, "red"}, {4, "blue"}, {33, "orange"},
                                                     {38, "green"}};
        for (const auto &[index, screen] : pictures) {
            QTest::addRow("%d, pinned key", index) << index << int(ImageList::Mark::Secure) << "yellow" << screen;
            QTest::addRow("%d, changed key", index) << index << int(ImageList::Mark::KeyChanged) << "red" << screen;
        }
        QTest::addRow("a download row") << int(ImageList::Download) << int(ImageList::Mark::Secure) << "yellow"
                                        << "";
        QTest::addRow("an upload row") << int(ImageList::Upload) << int(ImageList::Mark::KeyChanged) << "red" << "";
    }
    void markShowsBesideTheStatus()
    {
        QFETCH(int, index);
        QFETCH(int, mark);
        QFETCH(QString, lock);
        // Empty for the download and upload rows, which have no status screen to sample.
        QFETCH(QString, screen);
        ImageList list;
        for (int size : {16, 32}) {
            const QImage plain = render(list, index, size);
            const QImage marked =
                list.pixmap(index, size, ImageList::Mark(mark)).toImage().convertToFormat(QImage::Format_ARGB32);
            // (3, 13) at 16 pixels and (7, 27) at 32.
            const QPoint body(size * 7 / 32, size * 27 / 32);
            QCOMPARE(colourName(marked.pixelColor(body)), lock);
            // Without this, a picture that already has the lock's colour here would pass with no
            // mark drawn.
            QVERIFY(colourName(plain.pixelColor(body)) != lock);
            if (!screen.isEmpty())
                QCOMPARE(colourName(marked.pixelColor(size * 7 / 32, size * 11 / 32)), screen);
            // The rest of the picture is left as it was.
            for (int y = 0; y < size / 2; ++y)
                for (int x = size / 2; x < size; ++x)
                    QCOMPARE(marked.pixel(x, y), plain.pixel(x, y));
        }
        // The two marks must also differ from each other at the smaller size, in at least 10 of
        // 256 pixels.
        QVERIFY(differingPixels(list.pixmap(index, 16, ImageList::Mark::Secure).toImage().convertToFormat(QImage::Format_ARGB32),
                                list.pixmap(index, 16, ImageList::Mark::KeyChanged).toImage().convertToFormat(QImage::Format_ARGB32))
                >= 10);
    }

    void outOfRangeIndexIsTransparent()
    {
        ImageList list;
        // Count itself is expected to lie outside the range. A bad index still yields a picture of
        // the size asked for, blank rather than null.
        for (int index : {-1, ImageList::Count, 1000}) {
            for (int size : {16, 32}) {
                const QImage image = render(list, index, size);
                QCOMPARE(image.size(), QSize(size, size));
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        QCOMPARE(qAlpha(image.pixel(x, y)), 0);
            }
        }
    }

    void iconCarriesBothSizes()
    {
        ImageList list;
        const QIcon icon = list.icon(ImageList::Program);
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        // The icon must give the very pixels that pixmap() draws for a size; a picture scaled from
        // the other size would fail.
        QCOMPARE(icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32),
                 render(list, ImageList::Program, 32));
        QCOMPARE(icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
                 render(list, ImageList::Program, 16));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestImageList)
#include "tst_imagelist.moc"
