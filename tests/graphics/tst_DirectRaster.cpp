/*
 * Draws the same shapes twice, once with QPainter and once with DirectRaster, and demands
 * identical pixels. The data function names a kind of shape, the test makes shapes of that kind
 * from seeded random numbers, and painted() and direct() each draw them on their own copy of one
 * base image. Drawing order matters because the colours are translucent and overlap. A second test
 * checks that an unsupported format is left unchanged.
 */
#include "DirectRaster.h"

#include <QPainter>
#include <QtTest>
#include <random>

namespace {

struct Shape {
    bool dot;
    QPointF a;
    QPointF b; // the other end of a line
    QColor colour;
};

// What the painter draws for the shapes, and what DirectRaster writes for them.
QImage painted(const QVector<Shape> &shapes, QImage image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Shape &s : shapes) {
        // The widths must match direct(): 3 for a dot, 1 for a line. QPen's default square cap
        // makes the point a square.
        painter.setPen(QPen(s.colour, s.dot ? 3 : 1));
        if (s.dot)
            painter.drawPoint(s.a);
        else
            painter.drawLine(s.a, s.b);
    }
    return image;
}

QImage direct(const QVector<Shape> &shapes, QImage image)
{
    DirectRaster raster(image);
    for (const Shape &s : shapes) {
        if (s.dot)
            raster.dot(s.a, 3, DirectRaster::premultiplied(s.colour));
        else
            raster.line(s.a, s.b, DirectRaster::premultiplied(s.colour));
    }
    return image;
}

} // namespace

class tst_DirectRaster : public QObject {
    Q_OBJECT

private slots:
    void samePixelsAsThePainter_data();
    void samePixelsAsThePainter();
    void otherFormatsAreLeftAlone();
};

void tst_DirectRaster::samePixelsAsThePainter_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"short lines", "long lines", "lines leaving the image", "lines far outside",
             "lines of no length", "whole pixels", "dots", "dots at the edges"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Each kind of shape, 400 of them in random translucent colours over one another, on both formats.
void tst_DirectRaster::samePixelsAsThePainter()
{
    QFETCH(QString, kind);
    // Seeded from the row's name, so a failing row draws the same shapes when run again.
    std::mt19937 rng(uint32_t(qHash(kind)));
    std::uniform_real_distribution<double> unit(0, 1);
    const int width = 157;
    const int height = 101;
    // A point in the image grown by margin on each side: within(80) gives x from -80 to 237 and y
    // from -80 to 181.
    const auto within = [&](double margin) {
        return QPointF(-margin + unit(rng) * (width + 2 * margin), -margin + unit(rng) * (height + 2 * margin));
    };
    QVector<Shape> shapes;
    for (int i = 0; i < 400; ++i) {
        // Channels run from 0 to 255 but alpha stops at 254, so each shape blends with what lies
        // below it.
        const QColor colour(int(unit(rng) * 256), int(unit(rng) * 256), int(unit(rng) * 256), int(unit(rng) * 255));
        Shape s {false, within(0), QPointF(), colour};
        if (kind == QLatin1String("short lines")) {
            s.b = s.a + QPointF(unit(rng) * 8 - 4, unit(rng) * 8 - 4);
        } else if (kind == QLatin1String("long lines")) {
            s.b = within(0);
        } else if (kind == QLatin1String("lines leaving the image")) {
            s.b = within(80);
        } else if (kind == QLatin1String("lines far outside")) {
            s.a = within(1e6);
            s.b = within(1e6);
        } else if (kind == QLatin1String("lines of no length")) {
            s.b = s.a;
        } else if (kind == QLatin1String("whole pixels")) {
            s.a = QPointF(s.a.toPoint());
            s.b = QPointF(within(10).toPoint());
        } else {
            // Both dot kinds end here. At the edges, odd shapes get x from -3 to 3 and even ones y
            // from 98 to 104, so dots are cut off there.
            s.dot = true;
            if (kind == QLatin1String("dots at the edges"))
                s.a = i % 2 ? QPointF(unit(rng) * 6 - 3, s.a.y()) : QPointF(s.a.x(), height - 3 + unit(rng) * 6);
        }
        shapes.append(s);
    }
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        QImage base(width, height, format);
        base.fill(format == QImage::Format_RGB32 ? QColor(30, 60, 90) : QColor(Qt::transparent));
        const QImage expected = painted(shapes, base);
        // Guards against an empty comparison: if the painter had drawn nothing, equality would
        // prove nothing. Lines a million pixels out may all miss the image.
        QVERIFY(expected != base || kind == QLatin1String("lines far outside"));
        QCOMPARE(direct(shapes, base), expected);
    }
}

void tst_DirectRaster::otherFormatsAreLeftAlone()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QVERIFY(!DirectRaster::supports(image));
    const QImage before = image;
    DirectRaster raster(image);
    raster.line(QPointF(1, 1), QPointF(18, 15), DirectRaster::premultiplied(Qt::red));
    raster.dot(QPointF(10, 10), 3, DirectRaster::premultiplied(QColor(0, 255, 0, 100)));
    QCOMPARE(image, before);
}

QTEST_MAIN(tst_DirectRaster)
#include "tst_DirectRaster.moc"
