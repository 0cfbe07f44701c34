#include "BarGraph.h"

#include <QElapsedTimer>
#include <QMetaProperty>
#include <QPainter>
#include <algorithm>
#include <cmath>

BarGraph::BarGraph(QQuickItem *parent)
    : GraphAxes(parent)
{
    connect(this, &BarGraph::barColorChanged, this, &GraphAxes::invalidateCache);
    connect(this, &BarGraph::dataPointsChanged, this, &GraphAxes::invalidateCache);
    connect(this, &BarGraph::binColumnsChanged, this, &GraphAxes::invalidateCache);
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
    return rangesFor(m, double(values.size()));
}

BarGraph::DataRanges BarGraph::rangesFor(double largest, double count)
{
    const double m = std::max(1e-5, largest);
    // Decimals down to the first significant digit of the maximum (0 from 1 upward).
    const int d = int(std::ceil(std::max(0.0, -std::log10(m))));
    const double step = std::pow(10.0, -(d + 1));
    return {d + 1, std::ceil(m / step) * step, count};
}

// ---- bins of a log ----

void BarGraph::setPulseLog(PulseLog *pulseLog)
{
    if (m_pulseLog == pulseLog)
        return;
    m_pulseLog = pulseLog;
    emit pulseLogChanged();
    refreshBins();
}

void BarGraph::setBinMilliseconds(int binMilliseconds)
{
    if (m_binMilliseconds == binMilliseconds)
        return;
    m_binMilliseconds = binMilliseconds;
    emit binMillisecondsChanged(binMilliseconds);
    refreshBins();
}

void BarGraph::setValueScale(double valueScale)
{
    if (m_valueScale == valueScale)
        return;
    m_valueScale = valueScale;
    emit valueScaleChanged(valueScale);
    // The columns count revolutions; only the ranges and the picture follow the scale.
    if (m_columns) {
        m_dataRanges = rangesFor(double(m_columns->tallest()) * m_valueScale, double(m_columns->binCount()));
        applyRanges(m_dataRanges);
        emit binColumnsChanged();
    }
}

void BarGraph::showLog(PulseLog *pulseLog, int binMilliseconds, double valueScale)
{
    const bool logChanged = m_pulseLog != pulseLog;
    const bool binChanged = m_binMilliseconds != binMilliseconds;
    const bool scaleChanged = m_valueScale != valueScale;
    m_pulseLog = pulseLog;
    m_binMilliseconds = binMilliseconds;
    m_valueScale = valueScale;
    refreshBins();
    if (logChanged)
        emit pulseLogChanged();
    if (binChanged)
        emit binMillisecondsChanged(binMilliseconds);
    if (scaleChanged)
        emit valueScaleChanged(valueScale);
}

void BarGraph::refreshBins()
{
    m_reducePending = false;
    if (!m_pulseLog || m_binMilliseconds <= 0) {
        if (m_columns) {
            m_columns.reset();
            emit binColumnsChanged();
        }
        return;
    }
    QElapsedTimer clock;
    clock.start();
    static const QDateTime earliest = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
    static const QDateTime latest = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);
    const auto range = m_pulseLog->clampRange(earliest, latest);
    // The ranges decide the margins and with them the width; they come from the tallest bin, which
    // the reduction finds before it asks for the width. The width as it stands is the likely one.
    m_columns = std::make_shared<const BinColumns>(BinColumns::reduce(*m_pulseLog, quint32(m_binMilliseconds),
        range.first, range.second,
        [this](uint64_t tallest, qint64 binCount) {
            m_dataRanges = rangesFor(double(tallest) * m_valueScale, double(binCount));
            applyRanges(m_dataRanges);
            return barRect().width();
        },
        barRect().width()));
    m_lastReduceMilliseconds = double(clock.nsecsElapsed()) / 1e6;
    emit binColumnsChanged();
}

void BarGraph::scheduleReduce()
{
    if (m_reducePending || !m_pulseLog)
        return;
    m_reducePending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_reducePending)
            refreshBins();
    }, Qt::QueuedConnection);
}

void BarGraph::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    GraphAxes::geometryChanged(newGeometry, oldGeometry);
    if (m_columns && barRect().width() != m_columns->width())
        scheduleReduce();
}

QVariantMap BarGraph::binsAt(double x) const
{
    if (!m_columns || m_columns->empty() || !m_pulseLog || !std::isfinite(x))
        return {};
    const qint64 bin = std::max<qint64>(0, std::min<qint64>(m_columns->binCount() - 1, qint64(std::floor(x))));
    const int column = m_columns->columnOfBin(bin);
    const qint64 first = m_columns->firstBinOfColumn(column);
    const qint64 last = m_columns->lastBinOfColumn(column);
    return {{QStringLiteral("firstBin"), double(first)}, {QStringLiteral("lastBin"), double(last)},
        {QStringLiteral("revolutions"), double(m_columns->revolutionsInBins(*m_pulseLog, first, last))},
        {QStringLiteral("largest"), double(m_columns->highest(column))},
        {QStringLiteral("value"), double(m_columns->highest(column)) * m_valueScale}};
}

double BarGraph::revolutionsBetween(double a, double b) const
{
    if (!m_columns || !m_pulseLog || !std::isfinite(a) || !std::isfinite(b))
        return 0;
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return double(m_columns->revolutionsInBins(*m_pulseLog, qint64(std::floor(lo)), qint64(std::floor(hi))));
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
    if (!graph)
        return false;
    // The proxy draws the columns; it never reads the log (the UI thread may be filling it).
    if (qstrcmp(property.name(), "pulseLog") == 0)
        return true;
    if (qstrcmp(property.name(), "binMilliseconds") == 0 || qstrcmp(property.name(), "valueScale") == 0) {
        graph->m_binMilliseconds = m_binMilliseconds;
        graph->m_valueScale = m_valueScale;
        graph->m_columns = m_columns;
        if (m_columns) {
            graph->m_dataRanges = m_dataRanges;
            graph->applyRanges(m_dataRanges);
        }
        return true;
    }
    if (qstrcmp(property.name(), "dataPoints") != 0)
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
    if (m_columns && !m_columns->empty()) {
        const QRectF rect = barRect();
        const double span = maxY() - minY();
        if (!(span > 0))
            return;
        painter->save();
        painter->translate(rect.topLeft());
        drawColumns(painter, rect.height(), span);
        painter->restore();
        return;
    }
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

// The columns of a log's bins, as the full series of bins would be drawn at this width: a bar per
// bin while bins are at least a pixel wide, else one column per pixel from the tallest to the
// deepest of its bins (see drawDenseBars), on whole pixels.
void BarGraph::drawColumns(QPainter *painter, double h, double span)
{
    const BinColumns &columns = *m_columns;
    const auto y = [&](uint64_t revolutions) { return h - h * (double(revolutions) * m_valueScale - minY()) / span; };
    if (!columns.dense()) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        const double w = columns.width() / double(columns.binCount());
        for (int i = 0; i < columns.columnCount(); ++i) {
            const double x0 = std::round(double(i) * w);
            const double x1 = std::round(double(i + 1) * w);
            const double barHeight = -h * (double(columns.highest(i)) * m_valueScale - minY()) / span;
            painter->fillRect(QRectF(x0, h, std::max(x1 - x0, 1.0), barHeight).normalized(), m_barColor);
        }
        return;
    }
    const QPointF origin = painter->transform().map(QPointF(0, 0));
    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double x0 = std::floor(origin.x());
    const double limit = 1e7;
    for (int c = 0; c < columns.columnCount(); ++c) {
        const double yHigh = y(columns.highest(c));
        const double yLow = y(columns.lowest(c));
        const double top = std::min({h, yHigh, yLow});
        const double bottom = std::max({h, yHigh, yLow});
        const int y0 = int(std::round(std::clamp(origin.y() + top, -limit, limit)));
        const int y1 = int(std::round(std::clamp(origin.y() + bottom, -limit, limit)));
        if (y1 > y0)
            painter->fillRect(QRect(int(x0 + c), y0, 1, y1 - y0), m_barColor);
    }
    painter->restore();
}

// The base paint with the selection drawn before a rendering starts.
void BarGraph::paint(QPainter *painter)
{
    paintCachedImage(painter);
    drawSelection(painter, barRect());
    startRenderIfDirty();
}
