/*
 * Checks how ImageItem holds and paints an image, without a window. The painting tests size an
 * item, then paintedArea() calls paint() directly and reduces the canvas to the bounds of its
 * non-transparent pixels, so the expected rectangles are in item coordinates.
 */
#include "imageitem.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

class TestImageItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsWithTheLogo();
    void placement_data();
    void placement();
    void nothingToPaint();
};

// Paints the item onto a transparent canvas of its own size and returns the rectangle covered.
static QRect paintedArea(ImageItem& item)
{
    QImage canvas(item.size().toSize(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without the fill, stray alpha would count as painted.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        item.paint(&painter);
    }
    // Starts null, and a null rectangle united with a pixel gives that pixel, so a blank canvas
    // returns QRect().
    QRect area;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) != 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

void TestImageItem::startsWithTheLogo()
{
    ImageItem item;
    QVERIFY(!item.image().isNull());
    QCOMPARE(item.image().height(), 100);
}

void TestImageItem::placement_data()
{
    QTest::addColumn<QSizeF>("itemSize");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QRect>("expected");
    // The image is scaled to the item height and centred; the painted area is clipped to the canvas.
    QTest::newRow("square image in wide item") << QSizeF(200, 100) << QSize(50, 50) << QRect(51, 1, 100, 99);
    QTest::newRow("image wider than item starts at left") << QSizeF(200, 100) << QSize(400, 100) << QRect(0, 1, 200, 99);
    QTest::newRow("exact fit") << QSizeF(100, 100) << QSize(100, 100) << QRect(1, 1, 99, 99);
    // The height is cut to 40, so 10 x 20 becomes 20 x 40, centred at (60 - 20) / 2 = 20 and drawn
    // one pixel right and down. The canvas rounds to 41 rows, which leaves room for rows 1 to 40.
    QTest::newRow("fractional height is cut") << QSizeF(60, 40.7) << QSize(10, 20) << QRect(21, 1, 20, 40);
}

void TestImageItem::placement()
{
    QFETCH(QSizeF, itemSize);
    QFETCH(QSize, imageSize);
    QFETCH(QRect, expected);

    ImageItem item;
    item.setSize(itemSize);
    QImage image(imageSize, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // Created after the item is built and sized, so it counts setImage() alone.
    QSignalSpy changed(&item, &ImageItem::imageChanged);
    item.setImage(image);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(paintedArea(item), expected);
}

void TestImageItem::nothingToPaint()
{
    ImageItem item;
    item.setSize(QSizeF(100, 0.5));
    QCOMPARE(paintedArea(item), QRect());
    item.setSize(QSizeF(100, 100));
    item.setImage(QImage());
    QCOMPARE(paintedArea(item), QRect());
}

QTEST_MAIN(TestImageItem)
#include "tst_imageitem.moc"
