#include "BarGraph.h"

#include <QMetaProperty>
#include <QPainter>
#include <algorithm>
#include <cmath>

BarGraph::BarGraph(QQuickItem *parent)
    : GraphAxes(parent)
{
    connect(this, &BarGraph::barColorChanged, this, &GraphAxes::invalidateCache);
    connect(this, &BarGraph::dataPointsChanged, this, &GraphAxes::invalidateCache);
}

BarGraph::~BarGraph() = default;

void BarGraph::setBarColor(const QColor &barColor)
{
    if (m_barColor == barColor)
        return;
    m_barColor = barColor;
    emit barColorChanged(m_barColor);
}

// Always announced, also for the same vector: its contents may have grown.
void BarGraph::setDataPoints(DataSeriesVectorPtr dataPoints)
{
    m_dataPoints = std::move(dataPoints);
    // A null series leaves the ranges as they are, like clearing.
    if (m_dataPoints) {
        m_dataRanges = rangesOf(*m_dataPoints);
        applyRanges(m_dataRanges);
    }
    invalidateCache();
    emit dataPointsChanged();
}

void BarGraph::clearDataPoints()
{
    m_dataPoints.reset();
    invalidateCache();
    emit dataPointsChanged();
}

BarGraph::DataRanges BarGraph::rangesOf(const std::vector<double> &values)
{
    double m = 1e-5;
    for (double v : values)
        m = std::max(m, v);
    // Decimals down to the first significant digit of the maximum (0 from 1 upward).
    const int d = int(std::ceil(std::max(0.0, -std::log10(m))));
    const double step = std::pow(10.0, -(d + 1));
    return {d + 1, std::ceil(m / step) * step, double(values.size())};
}

void BarGraph::applyRanges(const DataRanges &ranges)
{
    setProperty("sigFigsY", ranges.sigFigsY);
    setMaxY(ranges.maxY);
    setMaxX(ranges.maxX);
}

// The proxy gets the data after the axis properties and, as setting them would, the ranges the
// data ask for, so a range set by hand after the data does not reach the bars.
bool BarGraph::copyPropertyNatively(GraphAxes *proxy, const QMetaProperty &property) const
{
    auto *graph = qobject_cast<BarGraph *>(proxy);
    if (!graph || qstrcmp(property.name(), "dataPoints") != 0)
        return false;
    graph->m_dataPoints = m_dataPoints;
    if (m_dataPoints) {
        graph->m_dataRanges = m_dataRanges;
        graph->applyRanges(m_dataRanges);
    }
    emit graph->dataPointsChanged();
    return true;
}

QRectF BarGraph::barRect() const
{
    const double pw = effectiveAxisPenWidth();
    QRectF rect = plotRect();
    rect.setLeft(rect.left() + pw);
    rect.setTop(rect.top() - pw);
    return rect;
}

GraphAxes *BarGraph::createBackgroundProxy() const
{
    return new BarGraph;
}

void BarGraph::renderBackground(QPainter *painter)
{
    GraphAxes::renderBackground(painter);
    if (!m_dataPoints || m_dataPoints->empty())
        return;

    const std::vector<double> &values = *m_dataPoints;
    const QRectF rect = barRect();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(rect.topLeft());

    const double w = rect.width() / double(values.size());
    const double span = maxY() - minY();
    if (!(span > 0)) {
        painter->restore();
        return;
    }
    const double h = rect.height();
    if (w < 1.0 && m_barColor.alpha() == 255 && painter->transform().type() <= QTransform::TxTranslate) {
        drawDenseBars(painter, values, w, h, span);
    } else {
        for (size_t i = 0; i < values.size(); ++i) {
            const double x0 = std::round(double(i) * w);
            const double x1 = std::round(double(i + 1) * w);
            const double barHeight = -h * (values[i] - minY()) / span;
            painter->fillRect(QRectF(x0, h, std::max(x1 - x0, 1.0), barHeight).normalized(), m_barColor);
        }
    }
    painter->restore();
}

// More values than pixels: the one-pixel bars that share a column cover, in an opaque colour, just
// what the tallest and the deepest of them cover, so each column is filled once. Drawing every
// bar would cost a span per row per value. The columns are filled on whole pixels, as the many
// overlapping antialiased bars would have filled them.
void BarGraph::drawDenseBars(
    QPainter *painter, const std::vector<double> &values, double w, double h, double span)
{
    const QPointF origin = painter->transform().map(QPointF(0, 0));
    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double x0 = std::floor(origin.x());
    size_t i = 0;
    while (i < values.size()) {
        const double column = std::round(double(i) * w);
        double top = h;
        double bottom = h;
        for (; i < values.size() && std::round(double(i) * w) == column; ++i) {
            const double y = h - h * (values[i] - minY()) / span;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        // Far beyond the picture is as good as its edge (and fits an int).
        const double limit = 1e7;
        const int y0 = int(std::round(std::clamp(origin.y() + top, -limit, limit)));
        const int y1 = int(std::round(std::clamp(origin.y() + bottom, -limit, limit)));
        if (y1 > y0)
            painter->fillRect(QRect(int(x0 + column), y0, 1, y1 - y0), m_barColor);
    }
    painter->restore();
}

void BarGraph::paint(QPainter *painter)
{
    GraphAxes::paint(painter);
    drawSelection(painter, barRect());
}
