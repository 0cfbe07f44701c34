/*
 * Paints axes, ticks, range labels and titles into an image on a pool thread and shows the last
 * finished image from paint(). Property signals lead to invalidateCache(), which marks the cache
 * dirty and asks for a paced repaint; the paint that follows starts a rendering on a proxy holding
 * copies of the properties. When the task ends, backgroundRenderFinished() swaps the image in and
 * asks for another repaint. The layout runs from labelMargins() through plotRect() to
 * valueToPixelMap(), whose inverse turns mouse positions into selection values.
 */
#include "GraphAxes.h"

#include "FramePacer.h"

#include "PaintHelpers.h"

#include <QCursor>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace {

// The proxy is a QObject living on the UI thread; whichever thread drops the last share, it is
// destroyed there by its own event loop.
struct DeleteLater {
    void operator()(GraphAxes *proxy) const { proxy->deleteLater(); }
};

} // namespace

GraphAxes::GraphAxes(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // One slot serves all these signals and drops their arguments. It only sets a flag and asks
    // for a paced update, so many changes in a row cost one repaint.
    const auto invalidate = &GraphAxes::invalidateCache;
    connect(this, &GraphAxes::minXChanged, this, invalidate);
    connect(this, &GraphAxes::maxXChanged, this, invalidate);
    connect(this, &GraphAxes::minYChanged, this, invalidate);
    connect(this, &GraphAxes::maxYChanged, this, invalidate);
    connect(this, &GraphAxes::tickMarksXChanged, this, invalidate);
    connect(this, &GraphAxes::tickMarksYChanged, this, invalidate);
    connect(this, &GraphAxes::axisAnimTimeXChanged, this, invalidate);
    connect(this, &GraphAxes::axisAnimTimeYChanged, this, invalidate);
    connect(this, &GraphAxes::axisPenWidthChanged, this, invalidate);
    connect(this, &GraphAxes::tickLengthChanged, this, invalidate);
    connect(this, &GraphAxes::rangeLabelPixelSizeChanged, this, invalidate);
    connect(this, &GraphAxes::labelXChanged, this, invalidate);
    connect(this, &GraphAxes::labelYChanged, this, invalidate);
    connect(this, &GraphAxes::labelPixelSizeChanged, this, invalidate);
    connect(this, &GraphAxes::fontNameChanged, this, invalidate);
    connect(this, &GraphAxes::minLeftMarginChanged, this, invalidate);
    connect(this, &GraphAxes::minRightMarginChanged, this, invalidate);
    connect(this, &GraphAxes::minTopMarginChanged, this, invalidate);
    connect(this, &GraphAxes::minBottomMarginChanged, this, invalidate);
    connect(this, &GraphAxes::paddingChanged, this, invalidate);
    connect(this, &GraphAxes::sigFigsXChanged, this, invalidate);
    connect(this, &GraphAxes::sigFigsYChanged, this, invalidate);
    connect(this, &GraphAxes::drawLabelXChanged, this, invalidate);
    connect(this, &GraphAxes::drawLabelYChanged, this, invalidate);
    connect(this, &GraphAxes::selectionStartChanged, this, invalidate);
    connect(this, &GraphAxes::selectionEndChanged, this, invalidate);
    connect(this, &GraphAxes::selectionStartLabelChanged, this, invalidate);
    connect(this, &GraphAxes::selectionEndLabelChanged, this, invalidate);
    connect(this, &GraphAxes::axisLabelsXChanged, this, invalidate);
    // With an update interval set, each timeout asks for a new rendering even when no property has
    // changed.
    connect(&m_updateTimer, &QTimer::timeout, this, invalidate);
    // Has its own handler because the cursor shape changes with the mode; this update() is not
    // paced.
    connect(this, &GraphAxes::selectionEnabledChanged, this, [this] {
        m_cacheDirty = true;
        update();
        updateCursor();
    });

    m_updateTimer.setSingleShot(false);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    update();
}

// The watcher goes without waiting; a running task keeps its proxy until it ends.
GraphAxes::~GraphAxes() = default;

int GraphAxes::updateInterval() const
{
    // A stopped QTimer keeps its interval, so the stopped state has to be reported as 0 here.
    return m_updateTimer.isActive() ? m_updateTimer.interval() : 0;
}

bool GraphAxes::hasRangeSelection() const
{
    // Start 3 and end 3 is a cursor, 3 and 7 a range, 7 and -999 no range. The order is not
    // checked: 7 and 3, from a drag to the left, is a range too.
    return !qFuzzyCompare(m_selectionStart, m_selectionEnd) && m_selectionEnd > NoSelection;
}

// ---- setters ----

#define GRAPHAXES_SETTER(Type, name, Name)                                                                   \
    void GraphAxes::set##Name(Type name)                                                                     \
    {                                                                                                        \
        if (m_##name == name)                                                                                \
            return;                                                                                          \
        m_##name = name;                                                                                     \
        emit name##Changed(m_##name);                                                                        \
    }

// Each generated setter returns early on an equal value, which keeps bindings from looping, and
// emits only after the field is stored, so handlers read the new value. Nothing is clamped or
// checked, and the repaint comes from the connections made in the constructor.
GRAPHAXES_SETTER(double, minX, MinX)
GRAPHAXES_SETTER(double, maxX, MaxX)
GRAPHAXES_SETTER(double, minY, MinY)
GRAPHAXES_SETTER(double, maxY, MaxY)
GRAPHAXES_SETTER(int, tickMarksX, TickMarksX)
GRAPHAXES_SETTER(int, tickMarksY, TickMarksY)
GRAPHAXES_SETTER(double, axisAnimTimeX, AxisAnimTimeX)
GRAPHAXES_SETTER(double, axisAnimTimeY, AxisAnimTimeY)
GRAPHAXES_SETTER(double, axisPenWidth, AxisPenWidth)
GRAPHAXES_SETTER(double, tickLength, TickLength)
GRAPHAXES_SETTER(int, rangeLabelPixelSize, RangeLabelPixelSize)
GRAPHAXES_SETTER(const QString &, labelX, LabelX)
GRAPHAXES_SETTER(const QString &, labelY, LabelY)
GRAPHAXES_SETTER(int, labelPixelSize, LabelPixelSize)
GRAPHAXES_SETTER(const QString &, fontName, FontName)
GRAPHAXES_SETTER(int, minLeftMargin, MinLeftMargin)
GRAPHAXES_SETTER(int, minRightMargin, MinRightMargin)
GRAPHAXES_SETTER(int, minTopMargin, MinTopMargin)
GRAPHAXES_SETTER(int, minBottomMargin, MinBottomMargin)
GRAPHAXES_SETTER(int, padding, Padding)
GRAPHAXES_SETTER(int, sigFigsX, SigFigsX)
GRAPHAXES_SETTER(int, sigFigsY, SigFigsY)
GRAPHAXES_SETTER(bool, drawLabelX, DrawLabelX)
GRAPHAXES_SETTER(bool, drawLabelY, DrawLabelY)
GRAPHAXES_SETTER(bool, selectionEnabled, SelectionEnabled)
GRAPHAXES_SETTER(double, selectionStart, SelectionStart)
GRAPHAXES_SETTER(double, selectionEnd, SelectionEnd)
GRAPHAXES_SETTER(const QColor &, selectionColor, SelectionColor)
GRAPHAXES_SETTER(const QString &, selectionStartLabel, SelectionStartLabel)
GRAPHAXES_SETTER(const QString &, selectionEndLabel, SelectionEndLabel)

#undef GRAPHAXES_SETTER

// The automatic value is picked up by the next rendering; nothing is announced.
void GraphAxes::resetAxisPenWidth()
{
    // A negative width makes effectiveAxisPenWidth() derive one from the item's size; zero would
    // count as an explicit width.
    m_axisPenWidth = -1.0;
}

void GraphAxes::resetTickLength()
{
    m_tickLength = -1.0;
}

// Written out by hand because its signal carries no argument, unlike those the macro emits.
void GraphAxes::setAxisLabelsX(const QStringList &axisLabelsX)
{
    if (m_axisLabelsX == axisLabelsX)
        return;
    m_axisLabelsX = axisLabelsX;
    emit axisLabelsXChanged();
}

// Always announced, so that a binding can restart the same period.
void GraphAxes::setUpdateInterval(int millis)
{
    // Zero or less stops the periodic rendering. The signal carries what updateInterval() reads
    // afterwards, not the argument: -5 is announced as 0.
    if (millis <= 0) {
        m_updateTimer.stop();
    } else {
        m_updateTimer.setInterval(millis);
        m_updateTimer.start();
    }
    emit updateIntervalChanged(updateInterval());
}

// Paced: a graph fed live data redraws at most once per frame period.
void GraphAxes::invalidateCache()
{
    // The flag alone draws nothing; paint() reads it, so it is set ahead of the request that leads
    // there.
    m_cacheDirty = true;
    FramePacer::requestUpdate(this);
}

void GraphAxes::updateCursor()
{
    setCursor(m_selectionEnabled ? Qt::IBeamCursor : Qt::ArrowCursor);
}

// ---- geometry ----

double GraphAxes::sizeReference() const
{
    // The scale for everything sized automatically: the width, unless the item is wider than 1.25
    // times its height. An item of 400 by 200 gives min(400, 250) = 250, and from that a pen of
    // 0.5, ticks of 4 and a title font of int(13.75) = 13 pixels.
    return std::min(width(), 1.25 * height());
}

double GraphAxes::effectiveAxisPenWidth() const
{
    return m_axisPenWidth >= 0.0 ? m_axisPenWidth : 0.002 * sizeReference();
}

double GraphAxes::effectiveTickLength() const
{
    return m_tickLength >= 0.0 ? m_tickLength : 0.016 * sizeReference();
}

int GraphAxes::halfTickLength() const
{
    // The reach of a tick to each side of its axis, rounded to whole pixels: a length of 5 gives 3
    // on either side.
    return int(std::round(effectiveTickLength() * 0.5));
}

QFont GraphAxes::axisTitleFont() const
{
    QFont font(m_fontName);
    // A positive setting wins over the automatic size, but the result is never below 10 pixels: a
    // setting of 8 gives 10.
    const int px = m_labelPixelSize > 0 ? m_labelPixelSize : int(0.055 * sizeReference());
    font.setPixelSize(std::max(10, px));
    return font;
}

QFont GraphAxes::rangeLabelFont() const
{
    QFont font(m_fontName);
    // Unlike in the title font, a setting of 10 or less counts as automatic instead of being
    // raised: 8 with a size reference of 610 gives int(18.3) = 18.
    const int px = m_rangeLabelPixelSize > 10 ? m_rangeLabelPixelSize : int(0.03 * sizeReference());
    font.setPixelSize(std::max(10, px));
    return font;
}

QString GraphAxes::rangeLabelText(double value, int decimals) const
{
    // The count is of digits after the decimal point, so 2.5 with 2 decimals reads 2.50. With a
    // field width of 0 the fill character has no effect.
    return QStringLiteral("%1").arg(value, 0, 'f', decimals, QLatin1Char('0'));
}

std::array<int, 4> GraphAxes::labelMargins() const
{
    // Measures with the same fonts and texts that renderBackground() draws; a change to one has to
    // be made in the other, or labels run out of their margins.
    const QFont rangeFont = rangeLabelFont();
    const QFontMetrics rangeMetrics(rangeFont);
    const int px = rangeFont.pixelSize();
    const QRect minXBox = rangeMetrics.boundingRect(rangeLabelText(m_minX, m_sigFigsX));
    const QRect maxXBox = rangeMetrics.boundingRect(rangeLabelText(m_maxX, m_sigFigsX));
    const QRect minYBox = rangeMetrics.boundingRect(rangeLabelText(m_minY, m_sigFigsY));
    const QRect maxYBox = rangeMetrics.boundingRect(rangeLabelText(m_maxY, m_sigFigsY));

    // The wider Y label plus the gap of 0.8 font sizes that renderBackground() leaves before the
    // axis: 30 wide at 10 pixels gives 38.
    const int leftExtent = int(std::max(minYBox.width(), maxYBox.width()) + 0.8 * px);
    const int rightExtent = maxXBox.width() / 2;
    const int topExtent = maxYBox.height() / 2;
    const int bottomExtent = std::max(minXBox.height(), maxXBox.height()) / 2;

    const QFont titleFont = axisTitleFont();
    const QFontMetrics titleMetrics(titleFont);
    const int q = titleFont.pixelSize();
    // Titles stand half their font size off the axis. The Y title is turned on its side, so its
    // height, not its width, takes up horizontal room.
    const int titleXNeed = int(titleMetrics.boundingRect(m_labelX).height() + 0.5 * q);
    const int titleYNeed = int(titleMetrics.boundingRect(m_labelY).height() + 0.5 * q);

    const double pw = effectiveAxisPenWidth();
    // Left, right, top, bottom, the order plotRect() reads. Range labels and title share one strip
    // beside an axis, so the larger need counts and not their sum.
    return {int(std::max(leftExtent, titleYNeed) + pw), int(std::max(rightExtent, 0) + pw),
        int(std::max(topExtent, 0) + pw), int(std::max(bottomExtent, titleXNeed) + pw)};
}

bool GraphAxes::rangeLabelsYFit(double plotHeight) const
{
    const QFont font = rangeLabelFont();
    const QFontMetrics metrics(font);
    // Two line heights and a quarter of the font size between them: a 12-pixel font with lines of
    // 14 needs 28 + 3 = 31.
    return plotHeight >= 2 * metrics.height() + font.pixelSize() / 4;
}

QRectF GraphAxes::plotRect() const
{
    // A minimum margin is a floor and is not added to the label space: a need of 40 with padding 5
    // and a minimum of 60 gives 60. On a small item the margins can exceed the size and leave a
    // negative width or height, which valueToPixelMap() catches.
    const std::array<int, 4> m = labelMargins();
    const int left = std::max(m_minLeftMargin, m[0] + m_padding);
    const int right = std::max(m_minRightMargin, m[1] + m_padding);
    const int top = std::max(m_minTopMargin, m[2] + m_padding);
    const int bottom = std::max(m_minBottomMargin, m[3] + m_padding);
    return boundingRect().adjusted(left, top, -right, -bottom);
}

QMatrix4x4 GraphAxes::valueToPixelMap(const QRectF &rect) const
{
    QMatrix4x4 map;
    // An empty value span would divide by zero; it collapses like an empty rectangle.
    if (rect.width() > 0 && rect.height() > 0 && m_maxX != m_minX && m_maxY != m_minY) {
        // The steps act on a point in reverse: subtract the minimum, scale, then move to the
        // bottom left corner. The Y factor is negative because pixels grow downward: for a plot
        // 200 high and values 0 to 10 it is -20, so 10 lands 200 above the bottom.
        map.translate(float(rect.left()), float(rect.bottom()));
        map.scale(
            float(rect.width() / (m_maxX - m_minX)), float((rect.top() - rect.bottom()) / (m_maxY - m_minY)));
        map.translate(float(-m_minX), float(-m_minY));
    } else {
        // Every point then lands on (0, 0).
        map.scale(0.0f);
    }
    return map;
}

double GraphAxes::xValueAt(const QPointF &position) const
{
    // A collapsed map has no inverse and inverted() returns the identity; the clamping below
    // applies to that result as well.
    const QMatrix4x4 inverse = valueToPixelMap(plotRect()).inverted();
    // Snaps to whole values first and clamps to the X range second, so a bound that is not whole
    // can still be reached: with a maximum of 2.5, 2.6 rounds to 3 and comes back as 2.5.
    double x = std::round(inverse.map(position).x());
    x = std::max(x, m_minX);
    return m_maxX > x ? x : m_maxX;
}

// ---- rendering ----

void GraphAxes::renderBackground(QPainter *painter)
{
    // Axes and ticks are straight lines on whole pixels, which antialiasing could only blur; text
    // keeps its smoothing through its own hint.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);

    const QRectF rect = plotRect();
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();

    // Rounded up to whole pixels. A width of 0 stays 0, which Qt draws as a one-pixel cosmetic
    // pen.
    painter->setPen(QPen(Qt::white, std::ceil(effectiveAxisPenWidth()), Qt::SolidLine, Qt::SquareCap));
    // The animation time is the fraction of the axis drawn, growing from the bottom left corner: 0
    // hides the axis, 0.5 draws half.
    if (m_axisAnimTimeX > 0)
        painter->drawLine(int(left), int(bottom), int(left + rect.width() * m_axisAnimTimeX), int(bottom));
    if (m_axisAnimTimeY > 0)
        painter->drawLine(int(left), int(bottom), int(left), int(bottom - rect.height() * m_axisAnimTimeY));

    const int halfTick = halfTickLength();
    if (m_tickMarksX > 0 && m_axisAnimTimeX > 0) {
        // Counting from 1 leaves the origin without a tick and puts the last one at the axis end.
        // With 4 marks and an animation time of 0.6, ticks appear at 0.25 and 0.5, and 0.75 ends
        // the loop.
        for (int i = 1; i <= m_tickMarksX; ++i) {
            const double f = double(i) / m_tickMarksX;
            if (f > m_axisAnimTimeX)
                break;
            const int x = int(left + rect.width() * f);
            painter->drawLine(x, int(bottom - halfTick), x, int(bottom + halfTick));
        }
    }
    if (m_tickMarksY > 0 && m_axisAnimTimeY > 0) {
        for (int i = 1; i <= m_tickMarksY; ++i) {
            const double f = double(i) / m_tickMarksY;
            if (f > m_axisAnimTimeY)
                break;
            // Counted upward from the bottom, against the direction of pixel rows.
            const int y = int(bottom - rect.height() * f);
            painter->drawLine(int(left - halfTick), y, int(left + halfTick), y);
        }
    }

    const QFont rangeFont = rangeLabelFont();
    const int px = rangeFont.pixelSize();
    painter->setFont(rangeFont);
    painter->setPen(Qt::white);
    if (m_drawLabelX) {
        // Two or more custom labels replace both numbers, and only the first and last are printed;
        // a shorter list falls back to the range values.
        const bool custom = m_axisLabelsX.size() >= 2;
        const QString minText = custom ? m_axisLabelsX.first() : rangeLabelText(m_minX, m_sigFigsX);
        const QString maxText = custom ? m_axisLabelsX.last() : rangeLabelText(m_maxX, m_sigFigsX);
        const int h = int(px * 0.5);
        PaintHelpers::drawTextAt(painter, QPointF(left, bottom + h), Qt::AlignLeft | Qt::AlignTop, minText);
        PaintHelpers::drawTextAt(painter, QPointF(right, bottom + h), Qt::AlignRight | Qt::AlignTop, maxText);
    }
    if (m_drawLabelY) {
        // The same 0.8 as in labelMargins(), which reserves this gap.
        const int g = int(px * 0.8);
        PaintHelpers::drawTextAt(painter, QPointF(left - g, top), Qt::AlignRight | Qt::AlignTop,
            rangeLabelText(m_maxY, m_sigFigsY));
        // A plot too short for both would print one over the other: then only the top one.
        if (rangeLabelsYFit(rect.height())) {
            PaintHelpers::drawTextAt(painter, QPointF(left - g, bottom), Qt::AlignRight | Qt::AlignBottom,
                rangeLabelText(m_minY, m_sigFigsY));
        }
    }

    const QFont titleFont = axisTitleFont();
    const int q = titleFont.pixelSize();
    painter->setFont(titleFont);
    if (m_drawLabelX) {
        PaintHelpers::drawTextAt(painter, QPointF(rect.center().x(), bottom + int(q * 0.5)),
            Qt::AlignHCenter | Qt::AlignTop, m_labelX);
    }
    if (m_drawLabelY) {
        // Rotated a quarter turn anticlockwise: reads upward, centred on the plot height.
        painter->save();
        // The flag true adds the rotation to the current transform instead of replacing it. A
        // point (x, y) then lands on (y, -x), hence the swapped arguments below: (-centre y, left
        // - gap) comes out at (left - gap, centre y).
        painter->setTransform(QTransform().rotate(-90), true);
        PaintHelpers::drawTextAt(painter, QPointF(-rect.center().y(), left - int(q * 0.5)),
            Qt::AlignHCenter | Qt::AlignBottom, m_labelY);
        painter->restore();
    }
}

GraphAxes *GraphAxes::createBackgroundProxy() const
{
    // A subclass with its own renderBackground() has to return its own type here, or the proxy
    // would paint only the base version.
    return new GraphAxes;
}

void GraphAxes::paint(QPainter *painter)
{
    // The last image is shown even when it is out of date; the rendering started afterwards ends
    // in a repaint of its own.
    paintCachedImage(painter);
    startRenderIfDirty();
}

void GraphAxes::paintCachedImage(QPainter *painter)
{
    // Source mode replaces the target's pixels, alpha included, instead of blending over them. The
    // image is stretched to the current rectangle, so an old one still fills a resized item. The
    // normal mode is restored for overlays painted next.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(boundingRect(), m_cachedImage);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GraphAxes::startRenderIfDirty()
{
    if (m_cacheDirty) {
        // The scene graph may paint on its render thread (with this thread blocked); the proxy and
        // the watcher must belong to the item's own thread, so the start is handed over there.
        if (QThread::currentThread() == thread())
            startBackgroundRender();
        else
            QMetaObject::invokeMethod(this, &GraphAxes::startBackgroundRender, Qt::QueuedConnection);
        m_cacheDirty = false;
    }
}

void GraphAxes::copyPropertiesTo(GraphAxes *proxy) const
{
    // metaObject() is virtual, so the loop also covers the properties of a subclass and those
    // inherited from QQuickItem, among them the width and height that size the proxy's image.
    const QMetaObject *source = metaObject();
    const QMetaObject *target = proxy->metaObject();
    for (int i = 0; i < source->propertyCount(); ++i) {
        const QMetaProperty property = source->property(i);
        const char *name = property.name();
        // These tie an item to its scene; copying the parent would put the proxy into the visible
        // tree.
        if (qstrcmp(name, "transitions") == 0 || qstrcmp(name, "children") == 0
            || qstrcmp(name, "parent") == 0)
            continue;
        // Write through the same declaration when the proxy has it, so a property that a subclass
        // shadows (the line graph's fillColor) lands on the right one; otherwise by name.
        QMetaProperty destination = property;
        if (!target->inherits(property.enclosingMetaObject())) {
            // The proxy's class does not descend from the declaring one; a property it lacks is
            // passed over.
            const int index = target->indexOfProperty(name);
            if (index < 0)
                continue;
            destination = target->property(index);
        }
        if (!destination.isWritable())
            continue;
        // Tried before the generic copy, which carries each value through a QVariant.
        if (copyPropertyNatively(proxy, destination))
            continue;
        destination.write(proxy, property.read(this));
    }
}

bool GraphAxes::copyPropertyNatively(GraphAxes *, const QMetaProperty &) const
{
    return false;
}

void GraphAxes::startBackgroundRender()
{
    // The watcher doubles as the busy flag: it exists from here until backgroundRenderFinished()
    // resets it, so two tasks never run for one item.
    if (m_renderWatcher)
        return;

    std::shared_ptr<GraphAxes> proxy(createBackgroundProxy(), DeleteLater());
    // Copied on the item's thread before the task starts, so the pool thread works on a snapshot
    // that later property changes do not touch.
    copyPropertiesTo(proxy.get());
    proxy->setObjectName(QStringLiteral("GraphAxes background proxy"));
    // The proxy is never shown and renders exactly once; its copy of the update timer would only
    // fire on the UI thread while the pool thread paints.
    proxy->m_updateTimer.stop();

    m_renderWatcher = std::make_unique<QFutureWatcher<QImage>>();
    // Connected before setFuture(), so that even a task that ends at once is noticed.
    connect(
        m_renderWatcher.get(), &QFutureWatcher<QImage>::finished, this, &GraphAxes::backgroundRenderFinished);
    // The lambda captures the proxy and not this, so the task does not depend on the item still
    // existing.
    m_renderWatcher->setFuture(QtConcurrent::run([proxy]() {
        // Sizes are cut to whole pixels. An item without width or height gives a null image,
        // returned before a painter is opened on it.
        QImage image(int(proxy->width()), int(proxy->height()), BackgroundFormat);
        if (image.isNull())
            return image;
        // A new QImage holds uninitialised pixels, which would show wherever nothing is painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        proxy->renderBackground(&painter);
        // Ends painting before the image is returned, while the painter object itself is still in
        // scope.
        painter.end();
        return image;
    }));
}

void GraphAxes::backgroundRenderFinished()
{
    if (!m_renderWatcher)
        return;
    // The task has finished, so result() does not wait.
    m_cachedImage = m_renderWatcher->future().result();
    m_renderWatcher.reset();
    // Not invalidateCache(): that would mark the cache dirty again, and each rendering would start
    // the next without end.
    FramePacer::requestUpdate(this);
    emit backgroundRendered();
}

void GraphAxes::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    update();
    // The image is made for one item size, so a new geometry needs a new rendering. A move without
    // a resize takes this path too.
    m_cacheDirty = true;
    update();
}

// ---- selection ----

void GraphAxes::drawSelection(QPainter *painter, const QRectF &rect)
{
    // A drag shows the end edge and its label even while start and end are still equal. With
    // neither a range nor a drag, only the start line and its label are drawn, as a cursor.
    const bool inProgress = hasRangeSelection() || m_selectionDragging;
    const QMatrix4x4 map = valueToPixelMap(rect);
    // Opposite corners of the marked area: the start on the bottom edge of the plot, the end on
    // the top edge.
    const QPointF pS = map.map(QPointF(m_selectionStart, m_minY));
    const QPointF pE = map.map(QPointF(m_selectionEnd, m_maxY));

    painter->save();
    // Cut to whole pixels, so a width below 1 becomes 0 and is drawn as a one-pixel cosmetic pen.
    painter->setPen(QPen(m_selectionColor, int(effectiveAxisPenWidth())));
    painter->setBrush(m_selectionColor);
    painter->drawLine(pS, QPointF(pS.x(), pE.y()));
    if (inProgress) {
        painter->drawLine(pE, QPointF(pE.x(), pS.y()));
        painter->drawLine(QPointF(pS.x(), pE.y()), pE);
        // The start corner lies at the bottom, so the height is negative even for a drag to the
        // right, and a drag to the left makes the width negative too; normalized() turns both
        // round.
        painter->drawRect(QRectF(pS, pE).normalized());
    }

    QFont font = painter->font();
    font.setWeight(75);
    painter->setFont(font);
    // Measured with the weight just set, so that the boxes fit the text as it is drawn.
    const QFontMetricsF metrics(font);
    const double h = metrics.height();
    const double pad = 0.85 * h;
    const double wS = metrics.horizontalAdvance(m_selectionStartLabel) + pad;
    const double wE = metrics.horizontalAdvance(m_selectionEndLabel) + pad;
    const double xS = pS.x() - wS / 2;
    const double xE = pE.x() - wE / 2;
    double yE = pS.y();
    // Overlapping boxes: lift the end label above the start label.
    if ((xE >= xS && xS + wS / 2 >= xE - wE / 2) || (xS >= xE && xE + wE / 2 >= xS - wS / 2))
        yE = pS.y() - 1.2 * h;

    // The box grows upward from y, hence the negative height and normalized(): with h = 10 and y =
    // 100 it spans 88 to 99. Being 1.1 line heights tall, it stays a tenth of a line below a label
    // lifted by 1.2.
    const auto drawBox = [&](double x, double y, double w, const QString &text) {
        const QRectF box = QRectF(x - 1, y - 1, w, -1.1 * h).normalized();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 100));
        painter->drawRoundedRect(box, 0.333 * h, 0.333 * h);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignCenter, text);
    };
    drawBox(xS, pS.y(), wS, m_selectionStartLabel);
    if (inProgress)
        drawBox(xE, yE, wE, m_selectionEndLabel);
    painter->restore();
}

// ---- input ----

void GraphAxes::hoverMoveEvent(QHoverEvent *event)
{
    event->accept();
    if (!m_selectionEnabled)
        return;
    // Without a range the cursor follows the mouse: equal start and end values read as no range. A
    // selected range stays until the next press. The setters emit only on a change, so moves
    // within one rounded value cause no new rendering.
    if (!hasRangeSelection()) {
        const double v = xValueAt(event->posF());
        setSelectionStart(v);
        setSelectionEnd(v);
    }
}

void GraphAxes::mousePressEvent(QMouseEvent *event)
{
    // Accepted even with the selection off, so the press does not pass to items beneath.
    event->accept();
    if (!m_selectionEnabled)
        return;
    if (event->button() == Qt::RightButton) {
        // Cancels a range and returns to the hover cursor.
        m_selectionEnd = NoSelection;
        m_selectionStart = xValueAt(event->localPos());
        ungrabMouse();
        m_selectionDragging = false;
        m_cacheDirty = true;
        update();
    } else {
        m_selectionStart = m_selectionEnd = xValueAt(event->localPos());
        // The grab keeps move and release events coming when the pointer leaves the item during a
        // drag.
        grabMouse();
        m_selectionDragging = true;
    }
    // Emitted once both fields are set, so no handler sees a new start with an old end. The fields
    // were written directly, so these signals go out even when the values are unchanged.
    emit selectionStartChanged(m_selectionStart);
    emit selectionEndChanged(m_selectionEnd);
    updateCursor();
}

void GraphAxes::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_selectionEnabled)
        return;
    if (m_selectionDragging) {
        // The end may lie left of the start and the two are not swapped, so readers must cope with
        // either order.
        m_selectionEnd = xValueAt(event->localPos());
        emit selectionEndChanged(m_selectionEnd);
    } else {
        // Without a drag only the start moves; after a cancelling press the end stays at
        // NoSelection, and hasRangeSelection() stays false.
        m_selectionStart = xValueAt(event->localPos());
        emit selectionStartChanged(m_selectionStart);
    }
}

void GraphAxes::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_selectionEnabled)
        return;
    // A click without movement leaves start and end equal, so no range remains and hovering moves
    // the cursor again.
    if (m_selectionDragging) {
        ungrabMouse();
        m_selectionDragging = false;
        // The dragging flag has no change signal, so the new rendering is asked for here.
        m_cacheDirty = true;
        update();
    }
    updateCursor();
}
