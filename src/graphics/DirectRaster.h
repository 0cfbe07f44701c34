#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRgb>
#include <cstdint>

// Antialiased one-pixel lines and square dots written straight into a 32-bit image: pixel for
// pixel what Qt's raster engine draws for them with an antialiasing QPainter, source over, without
// the painter's set-up for every shape (a pen, a span function, a path), which costs far more than
// the few pixels of a short line. The live 3D view draws a thousand of them a frame, each in a
// colour of its own.
//
//   line(a, b, c)      QPainter::drawLine(a, b) with QPen(c, 1) (square caps)
//   dot(p, w, c)       QPainter::drawPoint(p) with QPen(c, w), c translucent
//
// Only for Format_ARGB32_Premultiplied and Format_RGB32 (alpha stays opaque there), unclipped and
// untransformed; the image must not be painted on by anything else meanwhile.
class DirectRaster {
public:
    explicit DirectRaster(QImage &image);

    static bool supports(const QImage &image);
    // A colour as the raster engine blends it: premultiplied through 16 bits a channel.
    static QRgb premultiplied(const QColor &colour);

    void line(const QPointF &a, const QPointF &b, QRgb premultipliedColour);
    // An opaque colour is drawn with the same coverage; the raster engine takes another path for
    // those, which may differ by a level at the edges.
    void dot(const QPointF &centre, double width, QRgb premultipliedColour);

private:
    void blend(int x, int y, QRgb colour, int coverage);
    bool clip(double &x1, double &y1, double &x2, double &y2) const;

    uint32_t *m_bits = nullptr;
    int m_stride = 0; // in pixels
    int m_width = 0;
    int m_height = 0;
};
