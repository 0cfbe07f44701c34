#include "LineGraph.h"

#include "LabelledPoint.h"
#include "PaintHelpers.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QQmlEngine>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Widens the stretch [*top, *bottom] by where the vertical line at x crosses the convex polygon.
void convexAt(const QPointF *corners, int count, double x, double *top, double *bottom)
{
    for (int i = 0; i < count; ++i) {
        const QPointF &p = corners[i];
        const QPointF &q = corners[(i + 1) % count];
        if ((p.x() - x) * (q.x() - x) > 0)
            continue;
        const double y = p.x() == q.x() ? p.y() : p.y() + (x - p.x()) / (q.x() - p.x()) * (q.y() - p.y());
        const double y2 = p.x() == q.x() ? q.y() : y;
        *top = std::min({*top, y, y2});
        *bottom = std::max({*bottom, y, y2});
    }
}

// The stretch of the vertical line at x within r of the segment a-b: the segment widened to a
// rectangle (corners, or null when a = b) and a round end at each end point.
bool segmentAt(
    const QPointF &a, const QPointF &b, const QPointF *corners, double r, double x, double *lo, double *hi)
{
    double top = std::numeric_limits<double>::infinity();
    double bottom = -top;
    for (const QPointF &c : {a, b}) {
        const double dx = x - c.x();
        if (std::fabs(dx) <= r) {
            const double h = std::sqrt(r * r - dx * dx);
            top = std::min(top, c.y() - h);
            bottom = std::max(bottom, c.y() + h);
        }
    }
    if (corners)
        convexAt(corners, 4, x, &top, &bottom);
    if (!(top <= bottom))
        return false;
    *lo = top;
    *hi = bottom;
    return true;
}

// The ink of a polyline at each pixel edge `left + c` (c below `columns`): the union of its
// segments widened by `r` with round ends, its top and bottom, and whether it is one span there.
struct EdgeInk {
    std::vector<double> top;
    std::vector<double> bottom;
    std::vector<char> single;
};

EdgeInk inkAtEdges(const std::vector<QPointF> &mapped, double r, double left, int columns)
{
    // Every segment's stretch at every pixel edge it reaches, grouped by edge.
    std::vector<int> offsets(size_t(columns) + 1, 0);
    const auto span = [&](size_t i, int *first, int *last) {
        const QPointF &a = mapped[i];
        const QPointF &b = mapped[i + 1];
        *first = int(std::max(0.0, std::ceil(std::min(a.x(), b.x()) - r - left)));
        *last = int(std::min(double(columns - 1), std::floor(std::max(a.x(), b.x()) + r - left)));
    };
    for (size_t i = 0; i + 1 < mapped.size(); ++i) {
        int first;
        int last;
        span(i, &first, &last);
        for (int c = first; c <= last; ++c)
            ++offsets[size_t(c) + 1];
    }
    for (int c = 0; c < columns; ++c)
        offsets[size_t(c) + 1] += offsets[size_t(c)];
    std::vector<std::pair<double, double>> stretches(size_t(offsets.back()));
    std::vector<int> fill(offsets.begin(), offsets.end() - 1);
    for (size_t i = 0; i + 1 < mapped.size(); ++i) {
        int first;
        int last;
        span(i, &first, &last);
        const QPointF &a = mapped[i];
        const QPointF &b = mapped[i + 1];
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        const QPointF n = length > 0 ? QPointF(-d.y() / length * r, d.x() / length * r) : QPointF();
        const QPointF corners[4] = {a + n, b + n, b - n, a - n};
        for (int c = first; c <= last; ++c) {
            double lo;
            double hi;
            if (segmentAt(a, b, length > 0 ? corners : nullptr, r, left + c, &lo, &hi))
                stretches[size_t(fill[size_t(c)]++)] = {lo, hi};
        }
    }
    // Per edge: the union's top and bottom, if it is one span.
    EdgeInk ink;
    std::vector<double> &top = ink.top;
    std::vector<double> &bottom = ink.bottom;
    std::vector<char> &single = ink.single;
    top.resize(static_cast<size_t>(columns));
    bottom.resize(static_cast<size_t>(columns));
    single.assign(size_t(columns), 0);
    for (int c = 0; c < columns; ++c) {
        const auto begin = stretches.begin() + offsets[size_t(c)];
        const auto end = stretches.begin() + fill[size_t(c)];
        if (begin == end)
            continue;
        std::sort(begin, end);
        double reach = begin->second;
        bool one = true;
        for (auto it = begin + 1; it != end && one; ++it) {
            one = it->first <= reach;
            reach = std::max(reach, it->second);
        }
        top[size_t(c)] = begin->first;
        bottom[size_t(c)] = reach;
        single[size_t(c)] = one;
    }

    return ink;
}

// Strokes an opaque polyline with round caps. Where the data is dense, its stroke is a heap of
// overlapping segments whose painting costs many times the ink; there the same ink, the union of
// all segments widened by the pen with round ends, is filled as one band, sampled at every pixel
// edge. (Round joins: the stroke in short runs has them at every run's end, and at this density
// the rasteriser's own joins of short segments ink nearly as much.)
// Stretches where that union is not a single span at every pixel edge (the ends of the line,
// gaps, folds) are stroked as they are, in short runs, clipped to their columns.
void strokeOpaqueLine(
    QPainter *painter, const std::vector<QPointF> &mapped, const QPen &pen, const QRectF &clip)
{
    constexpr size_t Run = 8;
    const auto strokeAll = [&] {
        for (size_t i = 0; i + 1 < mapped.size(); i += Run)
            painter->drawPolyline(mapped.data() + i, int(std::min(Run + 1, mapped.size() - i)));
    };
    const double r = 0.5 * pen.widthF();
    const double left = std::floor(clip.left());
    const double right = std::ceil(clip.right());
    // Thin pens overdraw little; the band needs a few pixels of pen to match the stroke's caps.
    if (r < 2.0 || !(right > left) || right - left > 1e5 || mapped.size() < 2) {
        strokeAll();
        return;
    }
    const int columns = int(right - left) + 1;

    const EdgeInk ink = inkAtEdges(mapped, r, left, columns);
    const std::vector<double> &top = ink.top;
    const std::vector<double> &bottom = ink.bottom;
    const std::vector<char> &single = ink.single;

    // Bands of up to Chunk columns where every edge is a single span; the rest stroked.
    constexpr int Chunk = 64;
    QPolygonF band;
    band.reserve(2 * Chunk + 2);
    int strokeFrom = -1;
    const auto strokeColumns = [&](int from, int to) {
        painter->save();
        painter->setClipRect(clip.intersected(QRectF(left + from, clip.top(), to - from, clip.height())));
        const double x0 = left + from - r;
        const double x1 = left + to + r;
        // Only the runs that reach these columns.
        for (size_t i = 0; i + 1 < mapped.size(); i += Run) {
            const size_t n = std::min(Run + 1, mapped.size() - i);
            const auto [lo, hi] = std::minmax_element(mapped.begin() + long(i), mapped.begin() + long(i + n),
                [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
            if (hi->x() >= x0 && lo->x() <= x1)
                painter->drawPolyline(mapped.data() + i, int(n));
        }
        painter->restore();
    };
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    for (int c = 0; c + 1 < columns;) {
        int end = c;
        while (end < columns - 1 && end - c < Chunk && single[size_t(end)] && single[size_t(end + 1)])
            ++end;
        if (end == c) {
            if (strokeFrom < 0)
                strokeFrom = c;
            ++c;
            continue;
        }
        if (strokeFrom >= 0) {
            painter->restore();
            strokeColumns(strokeFrom, c);
            painter->save();
            painter->setPen(Qt::NoPen);
            painter->setBrush(pen.color());
            strokeFrom = -1;
        }
        band.clear();
        for (int k = c; k <= end; ++k)
            band.append(QPointF(left + k, top[size_t(k)]));
        for (int k = end; k >= c; --k)
            band.append(QPointF(left + k, bottom[size_t(k)]));
        painter->drawPolygon(band);
        c = end;
    }
    painter->restore();
    if (strokeFrom >= 0)
        strokeColumns(strokeFrom, columns - 1);
}

} // namespace

static void initGraphicsResources()
{
    // The flag picture lives in this static library's resources; make sure they are linked in.
    static const bool registered = [] {
        Q_INIT_RESOURCE(GraphicsResources);
        return true;
    }();
    Q_UNUSED(registered)
}

LineGraph::LineGraph(QQuickItem *parent)
    : GraphAxes(parent)
{
    initGraphicsResources();
    const auto invalidate = &GraphAxes::invalidateCache;
    connect(this, &LineGraph::lineWidthChanged, this, invalidate);
    connect(this, &LineGraph::dotWidthChanged, this, invalidate);
    connect(this, &LineGraph::lineColorChanged, this, invalidate);
    connect(this, &LineGraph::fillColorChanged, this, invalidate);
    connect(this, &LineGraph::pointLabelPixelSizeChanged, this, invalidate);
    connect(this, &LineGraph::labelledPointsChanged, this, invalidate);
    connect(this, &LineGraph::fixedWidthXStepsChanged, this, invalidate);
    connect(this, &LineGraph::autoUpdateYAxisChanged, this, invalidate);
    connect(this, &LineGraph::dotColorChanged, this, [this] {
        m_flagPicture = QImage();
        invalidateCache();
    });
    connect(this, &LineGraph::dataPointsChanged, this, &LineGraph::dataChanged);
}

LineGraph::~LineGraph()
{
    deleteLabelledPoints();
}

QVariantList LineGraph::dataPoints() const
{
    QVariantList list;
    list.reserve(int(m_points->size()));
    for (const QPointF &p : *m_points)
        list.append(QVariant(p));
    return list;
}

QList<QObject *> LineGraph::labelledPoints() const
{
    QList<QObject *> list;
    list.reserve(int(m_labelledPoints.size()));
    for (LabelledPoint *p : m_labelledPoints)
        list.append(p);
    return list;
}

double LineGraph::effectiveLineWidth() const
{
    return m_lineWidth >= 0.0 ? m_lineWidth : 0.015 * sizeReference();
}

double LineGraph::effectiveDotWidth() const
{
    return m_dotWidth >= 0.0 ? m_dotWidth : 2.5 * effectiveLineWidth();
}

QFont LineGraph::pointCaptionFont() const
{
    QFont font(fontName());
    const int px = m_pointLabelPixelSize > 0 ? m_pointLabelPixelSize : int(0.025 * sizeReference());
    font.setPixelSize(std::max(10, px));
    font.setWeight(63);
    return font;
}

// ---- setters ----

void LineGraph::setLineWidth(double lineWidth)
{
    if (m_lineWidth == lineWidth)
        return;
    m_lineWidth = lineWidth;
    emit lineWidthChanged(m_lineWidth);
}

void LineGraph::resetLineWidth()
{
    setLineWidth(-1.0);
}

void LineGraph::setDotWidth(double dotWidth)
{
    if (m_dotWidth == dotWidth)
        return;
    m_dotWidth = dotWidth;
    emit dotWidthChanged(m_dotWidth);
}

void LineGraph::resetDotWidth()
{
    setDotWidth(-1.0);
}

void LineGraph::setLineColor(const QColor &lineColor)
{
    if (m_lineColor == lineColor)
        return;
    m_lineColor = lineColor;
    emit lineColorChanged(m_lineColor);
}

void LineGraph::setDotColor(const QColor &dotColor)
{
    if (m_dotColor == dotColor)
        return;
    m_dotColor = dotColor;
    emit dotColorChanged(m_dotColor);
}

void LineGraph::setFillColor(const QColor &fillColor)
{
    if (m_fillColor == fillColor)
        return;
    m_fillColor = fillColor;
    emit fillColorChanged(m_fillColor);
}

void LineGraph::setDataPoints(const QVariantList &dataPoints)
{
    auto points = std::make_shared<std::vector<QPointF>>();
    points->reserve(size_t(dataPoints.size()));
    for (const QVariant &v : dataPoints)
        points->push_back(v.canConvert<QPointF>() ? v.toPointF() : QPointF());
    m_points = std::move(points);
    emit dataPointsChanged();
}

void LineGraph::setDataPointsNative(const std::vector<QPointF> &dataPoints)
{
    m_points = std::make_shared<const std::vector<QPointF>>(dataPoints);
    emit dataPointsChanged();
}

void LineGraph::clearDataPoints()
{
    if (m_points->empty())
        return;
    m_points = std::make_shared<const std::vector<QPointF>>();
    emit dataPointsChanged();
}

void LineGraph::setLabelledPoints(const QList<QObject *> &points)
{
    // Copy before deleting: the list may hold this graph's own copies.
    std::vector<LabelledPoint *> copies;
    for (QObject *object : points) {
        auto *point = qobject_cast<LabelledPoint *>(object);
        if (!point)
            continue;
        LabelledPoint *copy = point->clone();
        QQmlEngine::setObjectOwnership(copy, QQmlEngine::CppOwnership);
        copies.push_back(copy);
    }
    deleteLabelledPoints();
    m_labelledPoints = std::move(copies);
    emit labelledPointsChanged();
}

void LineGraph::clearLabelledPoints()
{
    if (m_labelledPoints.empty())
        return;
    deleteLabelledPoints();
    emit labelledPointsChanged();
}

void LineGraph::deleteLabelledPoints()
{
    for (LabelledPoint *p : m_labelledPoints)
        delete p;
    m_labelledPoints.clear();
}

void LineGraph::setPointLabelPixelSize(int pointLabelPixelSize)
{
    if (m_pointLabelPixelSize == pointLabelPixelSize)
        return;
    m_pointLabelPixelSize = pointLabelPixelSize;
    emit pointLabelPixelSizeChanged(m_pointLabelPixelSize);
}

void LineGraph::setAutoUpdateXAxis(bool autoUpdateXAxis)
{
    if (m_autoUpdateXAxis == autoUpdateXAxis)
        return;
    m_autoUpdateXAxis = autoUpdateXAxis;
    emit autoUpdateXAxisChanged(m_autoUpdateXAxis);
}

void LineGraph::setAutoUpdateYAxis(bool autoUpdateYAxis)
{
    if (m_autoUpdateYAxis == autoUpdateYAxis)
        return;
    m_autoUpdateYAxis = autoUpdateYAxis;
    emit autoUpdateYAxisChanged(m_autoUpdateYAxis);
}

void LineGraph::setFixedWidthXSteps(bool fixedWidthXSteps)
{
    if (m_fixedWidthXSteps == fixedWidthXSteps)
        return;
    m_fixedWidthXSteps = fixedWidthXSteps;
    emit fixedWidthXStepsChanged(m_fixedWidthXSteps);
}

// ---- automatic ranges ----

void LineGraph::dataChanged()
{
    if (m_autoUpdateXAxis)
        autoUpdateXAxisNow();
    if (m_autoUpdateYAxis)
        autoUpdateYAxisNow();
    invalidateCache();
}

void LineGraph::autoUpdateXAxisNow()
{
    if (m_fixedWidthXSteps) {
        setMaxX(m_points->size() >= 3 ? double(m_points->size() - 1) : 1.0);
        return;
    }
    double largest = 0.0;
    for (const QPointF &p : *m_points)
        largest = std::max(largest, p.x());
    setMaxX(m_points->empty() || largest < 1e-8 ? 1.0 : largest);
}

void LineGraph::autoUpdateYAxisNow()
{
    double lo = 0.0;
    double hi = 1.0;
    if (!m_points->empty()) {
        const auto [minIt, maxIt] = std::minmax_element(m_points->begin(), m_points->end(),
            [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        lo = minIt->y();
        hi = maxIt->y();
        if (hi == lo) {
            lo = 0.0;
            hi = 1.0;
        }
    }
    const double margin = (hi - lo) * 0.01;
    setMinY(lo - margin);
    setMaxY(hi + margin);
}

// ---- rendering ----

void LineGraph::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    GraphAxes::geometryChanged(newGeometry, oldGeometry);
    m_flagPicture = QImage();
}

GraphAxes *LineGraph::createBackgroundProxy() const
{
    return new LineGraph;
}

// The proxy shares the series as it is stored: a list of variants would cost a heap cell per point,
// twice, on the UI thread. The effect is that of setting the series.
bool LineGraph::copyPropertyNatively(GraphAxes *proxy, const QMetaProperty &property) const
{
    auto *graph = qobject_cast<LineGraph *>(proxy);
    if (!graph || qstrcmp(property.name(), "dataPoints") != 0)
        return false;
    graph->m_points = m_points;
    emit graph->dataPointsChanged();
    return true;
}

void LineGraph::renderBackground(QPainter *painter)
{
    GraphAxes::renderBackground(painter);
    if (m_points->empty() || width() < 3 || height() < 3)
        return;

    // The working copy: a share of the series, which is never changed in place.
    const std::shared_ptr<const std::vector<QPointF>> series = m_points;
    const std::vector<QPointF> &points = *series;
    const QRectF rect = plotRect();
    const QMatrix4x4 map = valueToPixelMap(rect);

    if (points.size() >= 2) {
        const QPointF pMin = map.map(QPointF(minX(), minY()));
        const QPointF pMax = map.map(QPointF(maxX(), maxY()));
        const std::vector<QPointF> mapped = mapVisiblePoints(points, map);
        // A long opaque line is stroked in runs (below); anything else as one path.
        const bool inRuns = m_lineColor.alpha() == 255 && mapped.size() > 64;

        const QPen pen(m_lineColor, int(effectiveLineWidth()), Qt::SolidLine, Qt::RoundCap);
        // Keep the data off the axis lines.
        const int inset = int(0.5 * effectiveAxisPenWidth());
        QRectF clip(pMin.x(), pMax.y(), pMax.x() - pMin.x(), pMin.y() - pMax.y());
        clip.setLeft(clip.left() + inset);
        clip.setBottom(clip.bottom() - inset);
        painter->setClipRect(clip);
        painter->setRenderHint(QPainter::Antialiasing, true);

        QPainterPath path;
        if (!mapped.empty() && (!inRuns || m_fillColor.alpha() > 0)) {
            path.moveTo(mapped.front());
            for (size_t i = 1; i < mapped.size(); ++i)
                path.lineTo(mapped[i]);
        }
        if (!path.isEmpty() && m_fillColor.alpha() > 0) {
            QPainterPath area = path;
            area.lineTo(mapped.back().x(), pMin.y());
            area.lineTo(mapped.front().x(), pMin.y());
            painter->fillPath(area, m_fillColor);
        }
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        if (inRuns) {
            // The rasteriser's cost grows much faster than the length of one outline, so a long
            // opaque line is stroked in short runs that share their end points; their round caps
            // overlap where a run meets the next, which an opaque pen does not show (the joint is
            // round there instead of bevelled).
            strokeOpaqueLine(painter, mapped, pen, clip);
        } else {
            // Short lines are cheap; overlapping runs would show in a translucent pen.
            painter->drawPath(path);
        }
    }
    painter->setClipping(false);

    drawMarkedPoints(painter, rect, map);
}

std::vector<QPointF> LineGraph::mapVisiblePoints(
    const std::vector<QPointF> &points, const QMatrix4x4 &map) const
{
    // Of a run of consecutive points that fall into one pixel column only the first, the lowest,
    // the highest and the last can be told apart on screen; a dense series is thinned to those,
    // so that its cost follows the graph's width rather than the number of points.
    struct Kept {
        size_t index;
        QPointF at;
    };
    std::vector<QPointF> mapped;
    mapped.reserve(std::min(points.size(), size_t(4 * std::max(0.0, width())) + 8));
    Kept first {0, {}};
    Kept low = first;
    Kept high = first;
    Kept last = first;
    double column = 0;
    bool open = false;
    const auto flush = [&] {
        const Kept &a = low.index < high.index ? low : high;
        const Kept &b = low.index < high.index ? high : low;
        mapped.push_back(first.at);
        if (a.index != first.index && a.index != last.index)
            mapped.push_back(a.at);
        if (b.index != first.index && b.index != last.index && b.index != a.index)
            mapped.push_back(b.at);
        if (last.index != first.index)
            mapped.push_back(last.at);
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF value = m_fixedWidthXSteps ? QPointF(double(i), points[i].y()) : points[i];
        const Kept p {i, map.map(value)};
        // A point that maps nowhere (not finite) is left out, as a path leaves it out.
        if (!std::isfinite(p.at.x()) || !std::isfinite(p.at.y()))
            continue;
        const double c = std::floor(p.at.x());
        if (!open || c != column) {
            if (open)
                flush();
            open = true;
            column = c;
            first = low = high = p;
        }
        if (p.at.y() < low.at.y())
            low = p;
        if (p.at.y() > high.at.y())
            high = p;
        last = p;
    }
    if (open)
        flush();
    return mapped;
}

void LineGraph::drawMarkedPoints(QPainter *painter, const QRectF &rect, const QMatrix4x4 &map)
{
    if (m_labelledPoints.empty())
        return;

    const QFont captionFont = pointCaptionFont();
    const int captionPx = captionFont.pixelSize();
    QFont valueFont = captionFont;
    valueFont.setPixelSize(std::max(10, int(std::round(captionPx * 0.75))));
    valueFont.setWeight(75);

    const double d = effectiveDotWidth();
    const QPen markerPen(m_dotColor, int(d), Qt::SolidLine, Qt::RoundCap);
    const QPen centrePen(QColor(QStringLiteral("#5d5d5d")), int(0.66 * d), Qt::SolidLine, Qt::RoundCap);
    const QPen leaderPen(QColor(255, 255, 255, 190));
    const double h = rect.height();
    const int align = Qt::AlignHCenter;

    for (const LabelledPoint *point : m_labelledPoints) {
        const QPointF p = map.map(point->point());
        if (!point->text().isEmpty()) {
            painter->setPen(leaderPen);
            if (point->labelBelow()) {
                painter->drawLine(p, QPointF(p.x(), p.y() + 0.095 * h));
                const double y = p.y() + 0.115 * h;
                painter->setFont(captionFont);
                PaintHelpers::drawTextAt(
                    painter, QPointF(int(p.x()), int(y)), align | Qt::AlignTop, point->text());
                if (!point->valueText().isEmpty()) {
                    painter->setFont(valueFont);
                    painter->setPen(markerPen.color());
                    PaintHelpers::drawTextAt(painter, QPointF(int(p.x()), int(y + 1.5 * captionPx)),
                        align | Qt::AlignTop, point->valueText());
                }
            } else {
                painter->drawLine(p, QPointF(p.x(), p.y() - 0.095 * h));
                const double m = p.y() - 0.115 * h;
                painter->setFont(captionFont);
                if (!point->valueText().isEmpty()) {
                    PaintHelpers::drawTextAt(painter, QPointF(int(p.x()), int(m - 1.2 * captionPx)),
                        align | Qt::AlignBottom, point->text());
                    painter->setFont(valueFont);
                    painter->setPen(markerPen.color());
                    PaintHelpers::drawTextAt(
                        painter, QPointF(int(p.x()), int(m)), align | Qt::AlignBottom, point->valueText());
                } else {
                    PaintHelpers::drawTextAt(
                        painter, QPointF(int(p.x()), int(m)), align | Qt::AlignBottom, point->text());
                }
            }
        }

        painter->setPen(markerPen);
        painter->drawPoint(p);
        if (point->pointType() == LabelledPoint::PointType_Circle) {
            painter->setPen(centrePen);
            painter->drawPoint(p);
        } else if (point->pointType() == LabelledPoint::PointType_Flag) {
            if (m_flagPicture.isNull()) {
                const QImage loaded = QImage(QStringLiteral(":/images/flag_point.png"));
                if (!loaded.isNull()) {
                    m_flagPicture = loaded.convertToFormat(QImage::Format_ARGB32)
                                        .scaledToHeight(int(1.5 * d), Qt::FastTransformation);
                }
                if (!m_flagPicture.isNull()) {
                    // Keep the flag's shape (alpha), take the marker colour.
                    QPainter tint(&m_flagPicture);
                    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    tint.fillRect(m_flagPicture.rect(), m_dotColor);
                }
            }
            if (!m_flagPicture.isNull()) {
                painter->drawImage(
                    QPointF(p.x() - int(0.5 * m_flagPicture.width()), p.y() - m_flagPicture.height()),
                    m_flagPicture);
            }
        }
    }
}
