#include "DirectRaster.h"

#include <QRgba64>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// x * a / 255 in each channel, rounded the way the raster engine rounds.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t redBlue = (x & 0xff00ff) * a;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t alphaGreen = ((x >> 8) & 0xff00ff) * a;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

} // namespace

DirectRaster::DirectRaster(QImage &image)
{
    if (!supports(image))
        return;
    m_bits = reinterpret_cast<uint32_t *>(image.bits());
    m_stride = int(image.bytesPerLine() / 4);
    m_width = image.width();
    m_height = image.height();
}

bool DirectRaster::supports(const QImage &image)
{
    return !image.isNull()
        && (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32);
}

QRgb DirectRaster::premultiplied(const QColor &colour)
{
    return qPremultiply(colour.rgba64()).toArgb32();
}

void DirectRaster::blend(int x, int y, QRgb colour, int coverage)
{
    if (coverage <= 0 || unsigned(x) >= unsigned(m_width) || unsigned(y) >= unsigned(m_height))
        return;
    uint32_t &pixel = m_bits[size_t(y) * size_t(m_stride) + size_t(x)];
    const uint32_t source = coverage >= 255 ? colour : byteMul(colour, uint32_t(coverage));
    pixel = source + byteMul(pixel, 255 - qAlpha(source));
}

// A rough cut to a pixel around the image, in floating point: far outside, the fixed point below
// would overflow. Each axis in turn, each end moved along the line onto the bound it crossed.
// False when nothing of the line is left.
bool DirectRaster::clip(double &x1, double &y1, double &x2, double &y2) const
{
    // p: the coordinate cut on this axis, q: the other one.
    const auto cut = [](double &p1, double &q1, double &p2, double &q2, double low, double high) {
        if ((p1 < low && p2 <= low) || (p1 > high && p2 >= high))
            return false;
        if (p1 < low || p1 > high) {
            const double bound = p1 < low ? low : high;
            q1 += (q2 - q1) / (p2 - p1) * (bound - p1);
            p1 = bound;
        }
        if (p2 < low || p2 > high) {
            const double bound = p2 < low ? low : high;
            q2 += (q2 - q1) / (p2 - p1) * (bound - p2);
            p2 = bound;
        }
        return true;
    };
    return cut(x1, y1, x2, y2, -1.0, double(m_width) + 1.0) && cut(y1, x1, y2, x2, -1.0, double(m_height) + 1.0);
}

// Walks the longer axis pixel by pixel in 26.6 fixed point, sharing each step's coverage between
// the two pixels the line passes between on the shorter axis (16.16 there). Square caps reach half
// a pixel beyond both ends; the first and last pixel are covered by the part of them the line
// spans.
void DirectRaster::line(const QPointF &a, const QPointF &b, QRgb colour)
{
    if (!m_bits)
        return;
    // A line of no length is one whole pixel, where the painter puts a point.
    if (a == b) {
        blend(qRound(a.x()), qRound(a.y()), colour, 255);
        return;
    }
    double x1 = a.x();
    double y1 = a.y();
    double x2 = b.x();
    double y2 = b.y();
    if (!clip(x1, y1, x2, y2))
        return;
    int major1 = int(x1 * 64.0);
    int minor1 = int(y1 * 64.0);
    int major2 = int(x2 * 64.0);
    int minor2 = int(y2 * 64.0);
    const bool steep = std::abs(major2 - major1) < std::abs(minor2 - minor1);
    if (steep) {
        std::swap(major1, minor1);
        std::swap(major2, minor2);
    }
    if (major1 == major2)
        return; // both ends within one 64th of a pixel
    const int64_t slope = (int64_t(minor2 - minor1) * 65536) / (major2 - major1);
    if (major1 > major2) {
        std::swap(major1, major2);
        std::swap(minor1, minor2);
    }
    // Half a pixel up, so that the whole part names the first of the two pixels, and back from
    // the first pixel's centre to where the line starts.
    int64_t minor = int64_t(minor1 - 32) * 1024 - ((int64_t((major1 & 63) - 32) * slope) >> 6);
    major1 -= 32;
    minor -= slope >> 1;
    major2 += 32;

    const auto plot = [&](int at, int64_t across, int weight) {
        const int share = int((across >> 8) & 0xff);
        const int first = int(across >> 16);
        const int upper = (255 - share) * weight >> 6;
        const int lower = share * weight >> 6;
        if (steep) {
            blend(first, at, colour, upper);
            blend(first + 1, at, colour, lower);
        } else {
            blend(at, first, colour, upper);
            blend(at, first + 1, colour, lower);
        }
    };
    int at = major1 >> 6;
    const int last = major2 >> 6;
    if (at == last) {
        plot(at, minor, major2 - major1);
        return;
    }
    plot(at, minor, 64 - (major1 & 63));
    minor += slope;
    for (++at; at < last; ++at, minor += slope)
        plot(at, minor, 64);
    if (major2 & 63)
        plot(at, minor, major2 & 63);
}

// The painter strokes a point as a line of 1/63 pixel to the right with square caps: a box of
// width + 1/63 by width. Its edges are rounded to 64ths of a pixel, and each pixel covered by
// the part of it inside the box, rounded up.
void DirectRaster::dot(const QPointF &centre, double width, QRgb colour)
{
    if (!m_bits)
        return;
    const double half = width / 2;
    const double left = centre.x() - half;
    const double right = centre.x() + 1.0 / 63 + half;
    const double top = centre.y() - half;
    const double bottom = centre.y() + half;
    if (!(right > 0 && left < m_width && bottom > 0 && top < m_height))
        return; // outside, or not a number
    const int x0 = qRound(left * 64);
    const int x1 = qRound(right * 64);
    const int y0 = qRound(top * 64);
    const int y1 = qRound(bottom * 64);
    const int firstColumn = std::max(0, x0 >> 6);
    const int lastColumn = std::min(m_width - 1, (x1 - 1) >> 6);
    const int firstRow = std::max(0, y0 >> 6);
    const int lastRow = std::min(m_height - 1, (y1 - 1) >> 6);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int tall = std::min(y1, (row + 1) * 64) - std::max(y0, row * 64);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int wide = std::min(x1, (column + 1) * 64) - std::max(x0, column * 64);
            blend(column, row, colour, std::min(255, (wide * tall + 15) >> 4));
        }
    }
}
