#include "SoftwareRenderer.h"

#include "DirectRaster.h"
#include "FramePacer.h"
#include "PaintHelpers.h"
#include "WrappedEllipticalDecider.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QThread>
#include <QVector2D>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Phone builds draw without antialiasing: the software path is too slow there otherwise.
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS) || defined(VANTREL_MOBILE_BUILD)
constexpr bool PhoneBuild = true;
#else
constexpr bool PhoneBuild = false;
#endif

const QColor XColour(255, 0, 120, 127);
const QColor YColour(120, 0, 255, 127);
const QColor ZColour(100, 100, 100, 100);
const QVector3D UnitX(1, 0, 0);
const QVector3D UnitY(0, 1, 0);
const QVector3D UnitZ(0, 0, 1);

constexpr float HalfSqrt2 = 0.70710677f;

bool isFinite(const QVector3D &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

// Projected positions can be unbounded (a point at the camera plane); those are not drawn.
bool drawable(float v)
{
    return std::isfinite(v) && std::fabs(v) < 1e9f;
}

bool roundedPixel(const QVector3D &p, QPoint *out)
{
    if (!drawable(p.x()) || !drawable(p.y()))
        return false;
    *out = QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    return true;
}

bool truncatedPixel(const QVector3D &p, QPoint *out)
{
    if (!drawable(p.x()) || !drawable(p.y()))
        return false;
    *out = QPoint(int(p.x()), int(p.y()));
    return true;
}

// The part of the line a-b (parameters t0..t1) that lies in r; false when none does.
bool visibleRange(const QPointF &a, const QPointF &b, const QRectF &r, double *t0, double *t1)
{
    double lo = 0.0;
    double hi = 1.0;
    const QPointF d = b - a;
    const auto clip = [&](double p, double q) {
        if (p == 0.0)
            return q >= 0.0;
        const double t = q / p;
        if (p < 0.0)
            lo = std::max(lo, t);
        else
            hi = std::min(hi, t);
        return lo <= hi;
    };
    if (!clip(-d.x(), a.x() - r.left()) || !clip(d.x(), r.right() - a.x()) || !clip(-d.y(), a.y() - r.top())
        || !clip(d.y(), r.bottom() - a.y()))
        return false;
    *t0 = lo;
    *t1 = hi;
    return true;
}

} // namespace

void SoftwareRenderer::Box::extend(const QVector3D &p)
{
    min = QVector3D(std::min(min.x(), p.x()), std::min(min.y(), p.y()), std::min(min.z(), p.z()));
    max = QVector3D(std::max(max.x(), p.x()), std::max(max.y(), p.y()), std::max(max.z(), p.z()));
}

SoftwareRenderer::SoftwareRenderer(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    m_points.reserve(MaxPoints);
    m_shades.reserve(MaxPoints);
    m_circles.reserve(2);
    // An opaque fill hides what lies below: the scene graph need not draw it, and the frame's
    // blit becomes a copy.
    connect(this, &QQuickPaintedItem::fillColorChanged, this, [this] { setOpaquePainting(fillColor().alpha() == 255); });
}

SoftwareRenderer::~SoftwareRenderer() = default;

// ---- properties ----

// Also for the same source: a re-set restarts the fast blending of the first 100 ms.
void SoftwareRenderer::setSource(QObject *source)
{
    if (auto *old = qobject_cast<WrappedEllipticalDecider *>(m_source.data()))
        disconnect(old, &WrappedDecider::deciderUpdated, this, &SoftwareRenderer::updateAll);
    m_source = source;
    if (auto *decider = qobject_cast<WrappedEllipticalDecider *>(source))
        connect(decider, &WrappedDecider::deciderUpdated, this, &SoftwareRenderer::updateAll);
    m_frameTimer.start();
    m_sourceTimer.start();
    emit sourceChanged(source);
    update();
}

void SoftwareRenderer::setEyeVector(const QVector3D &eyeVector)
{
    if (eyeVector.x() == m_eyeVector.x() && eyeVector.y() == m_eyeVector.y()
        && eyeVector.z() == m_eyeVector.z())
        return;
    m_eyeVector = eyeVector;
    emit eyeVectorChanged();
    FramePacer::requestUpdate(this);
}

void SoftwareRenderer::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    setAcceptedMouseButtons(interactive ? Qt::LeftButton : Qt::NoButton);
    setCursor(interactive ? Qt::CrossCursor : Qt::ArrowCursor);
    emit interactiveChanged(interactive);
}

void SoftwareRenderer::setDrawAxes(int drawAxes)
{
    if (m_drawAxes == drawAxes)
        return;
    m_drawAxes = drawAxes;
    update();
    emit drawAxesChanged(drawAxes);
}

void SoftwareRenderer::setDrawPlanes(int drawPlanes)
{
    if (m_drawPlanes == drawPlanes)
        return;
    m_drawPlanes = drawPlanes;
    update();
    emit drawPlanesChanged(drawPlanes);
}

void SoftwareRenderer::setOrthogonal(bool orthogonal)
{
    if (m_orthogonal == orthogonal)
        return;
    m_orthogonal = orthogonal;
    update();
    emit orthogonalChanged(orthogonal);
}

// A sample arrived: a frame within the frame period, shared with the other live views.
void SoftwareRenderer::updateAll()
{
    FramePacer::requestUpdate(this);
}

// ---- view ----

float SoftwareRenderer::blendFactor(double dt, double sourceMillis)
{
    // Right after a source change the elapsed time may still read 0; that is the fast phase.
    const double q = 100.0 / std::max(sourceMillis, 1.0);
    const double blend = std::pow(0.04, 1.0 - dt) * (1.0 - q) + 0.49 * q;
    return float(std::clamp(blend, 0.0, 0.49));
}

SoftwareRenderer::Box SoftwareRenderer::blendBox(const Box &c, const Box &t, float blend)
{
    const float jump = std::max(0.0f, ((t.max - c.max).length() + (t.min - c.min).length()) * 0.5f / 10.0f);
    const float m = std::pow(blend, 1.0f - std::min(0.8f, jump));
    return {t.min * m + c.min * (1.0f - m), t.max * m + c.max * (1.0f - m)};
}

std::vector<float> SoftwareRenderer::gridOffsets(float e, int maxPerSide)
{
    const float limit = std::min(e, 15000.0f);
    float step = limit < 10.0f ? 1.0f : 10.0f;
    if (maxPerSide >= 0) {
        // Lines on a side for a step s: the whole multiples of s below the limit.
        const auto count = [limit](float s) { return std::max(0.0f, std::ceil(limit / s) - 1.0f); };
        const float base = step;
        for (int decade = 1, i = 0; count(step) > float(maxPerSide); ++i) {
            static constexpr int Mantissas[] = {2, 5, 10};
            step = base * float(decade * Mantissas[i % 3]);
            if (i % 3 == 2)
                decade *= 10;
        }
    }
    std::vector<float> offsets;
    for (int i = 1; i * step < limit; ++i)
        offsets.push_back(i * step);
    return offsets;
}

// Whether a grid drawn with the lines `drawn` still stands for `lines`: no point of any line,
// within the view, more than a pixel (the rounding step of the line ends) from where it belongs.
// A settled view still creeps by float rounding, and with thousands of lines some end crosses a
// rounding boundary in almost every frame; redrawing them all for that one-pixel step is what
// the kept layer saves. Off screen, a moved end shifts the visible part by less than it moved.
bool SoftwareRenderer::gridStillMatches(const QVector<QLine> &drawn, const QVector<QLine> &lines,
    const QTransform &transform, const QRectF &device)
{
    if (drawn.size() != lines.size())
        return false;
    if (drawn == lines)
        return true;
    if (!transform.isIdentity())
        return false;
    // The pen reaches a pixel beyond the line.
    const QRectF view = device.adjusted(-2, -2, 2, 2);
    for (int i = 0; i < lines.size(); ++i) {
        if (drawn[i] == lines[i])
            continue;
        const QPointF a0 = drawn[i].p1();
        const QPointF b0 = drawn[i].p2();
        const QPointF a1 = lines[i].p1();
        const QPointF b1 = lines[i].p2();
        double s0 = 1.0;
        double s1 = 0.0;
        double t0;
        double t1;
        if (visibleRange(a0, b0, view, &t0, &t1)) {
            s0 = std::min(s0, t0);
            s1 = std::max(s1, t1);
        }
        if (visibleRange(a1, b1, view, &t0, &t1)) {
            s0 = std::min(s0, t0);
            s1 = std::max(s1, t1);
        }
        if (s0 > s1)
            continue; // off screen both times
        // The distance between corresponding points is linear along the line: the ends of the
        // visible stretch bound it.
        for (double t : {s0, s1}) {
            const QPointF gap = (a0 - a1) * (1.0 - t) + (b0 - b1) * t;
            if (std::fabs(gap.x()) > 1.0 || std::fabs(gap.y()) > 1.0)
                return false;
        }
    }
    return true;
}

float SoftwareRenderer::axisExtent() const
{
    return m_sceneBox.diagonal() * 0.5f + (m_sceneBox.centre() - m_origin).length();
}

QMatrix4x4 SoftwareRenderer::viewMatrix() const
{
    const float w = float(width());
    const float h = float(height());
    QMatrix4x4 m;
    m.translate(w / 2, h / 2, 0);
    m.scale(w / 2, -h / 2, 1); // screen y grows downward, scene y upward
    m.scale(m_zoom);

    const float ax = w <= h ? w / h : 1.0f;
    const float ay = w <= h ? 1.0f : h / w;
    if (m_orthogonal)
        m.scale(0.5f / ax, 0.5f / ay, 1.0f);
    else
        m.frustum(-ax, ax, -ay, ay, 0.5f, 3000.0f);

    const QVector3D f = -m_eyeVector;
    const QVector3D up = std::fabs(m_eyeVector.z()) > 0.9999f ? UnitY : UnitZ;
    const QVector3D s = QVector3D::crossProduct(f, up).normalized();
    const QVector3D u = QVector3D::crossProduct(s, f);
    const QMatrix4x4 rotation(s.x(), s.y(), s.z(), 0, u.x(), u.y(), u.z(), 0, m_eyeVector.x(),
        m_eyeVector.y(), m_eyeVector.z(), 0, 0, 0, 0, 1);
    m *= rotation;

    // The camera stands on the eye vector at 0.707 scene diagonals.
    m.translate(-m_eyeVector * m_sceneBox.diagonal() * HalfSqrt2);
    m.translate(-m_origin);
    return m;
}

QPointF SoftwareRenderer::reverse(int x, int y) const
{
    const QVector4D v = viewMatrix().inverted() * QVector4D(float(x), float(y), 0.0f, 1.0f);
    return QPointF(v.x(), v.y());
}

QVector3D SoftwareRenderer::project(const QMatrix4x4 &m, const QVector3D &p) const
{
    const QVector4D v = m * QVector4D(p, 1.0f);
    return v.toVector3D() / v.w();
}

// ---- frame ----

void SoftwareRenderer::paint(QPainter *painter)
{
    if (!m_source || !isVisible() || opacity() < 0.001 || width() <= 0.001 || height() <= 0.001)
        return;
    painter->setRenderHint(QPainter::Antialiasing, !PhoneBuild);

    if (!m_frameTimer.isValid())
        m_frameTimer.start();
    if (!m_sourceTimer.isValid())
        m_sourceTimer.start();
    const double dt = std::max(0.001, m_frameTimer.nsecsElapsed() / 1e9);
    m_frameTimer.restart();
    m_blend = blendFactor(dt, m_sourceTimer.nsecsElapsed() / 1e6);

    // Automatic zoom: the content settles at about 70.7 % of the half-size of the view; zooming
    // in is faster than zooming out.
    const float ext = std::clamp(std::max({-m_fittedBounds.min.x(), m_fittedBounds.max.x(),
                                     -m_fittedBounds.min.y(), m_fittedBounds.max.y()}),
        0.05f, 1000.0f);
    const float target = HalfSqrt2 / ext;
    const float l = std::clamp((target - m_zoom) / 5.0f, 0.0f, 0.8f);
    const float m = std::pow(m_blend, 1.0f - l);
    m_zoom = (1.0f - m) * m_zoom + m * target;

    readSource();

    const QMatrix4x4 view = viewMatrix();
    for (QVector3D &p : m_points)
        p = project(view, p);

    // A view whose eye moved since the last frame is being turned; it keeps the light grid for a
    // few frames after the eye stops and then draws the full grid once more.
    const bool eyeMoved = m_paintedEyeValid
        && (m_eyeVector.x() != m_paintedEye.x() || m_eyeVector.y() != m_paintedEye.y()
            || m_eyeVector.z() != m_paintedEye.z());
    m_paintedEye = m_eyeVector;
    m_paintedEyeValid = true;
    if (eyeMoved)
        m_turnFramesLeft = TurningHoldFrames;
    else if (m_turnFramesLeft > 0)
        --m_turnFramesLeft;
    const bool turning = m_turnFramesLeft > 0;

    const float e = axisExtent();
    const std::vector<float> offsets = gridOffsets(e, turning ? TurningLinesPerSide : -1);
    m_gridColours.clear();
    m_gridEnds.clear();
    m_gridLines.clear();
    if (m_drawPlanes & Plane_XY) {
        collectGrid(view, XColour, UnitX, UnitY, e, offsets);
        collectGrid(view, YColour, UnitY, UnitX, e, offsets);
    }
    if (m_drawPlanes & Plane_XZ) {
        collectGrid(view, XColour, UnitZ, UnitX, e, offsets);
        collectGrid(view, ZColour, UnitX, UnitZ, e, offsets);
    }
    if (m_drawPlanes & Plane_YZ) {
        collectGrid(view, YColour, UnitZ, UnitY, e, offsets);
        collectGrid(view, ZColour, UnitY, UnitZ, e, offsets);
    }
    QImage *frame = frameFor(painter);
    QPainter framePainter;
    QPainter *canvas = painter;
    if (frame) {
        // The grid layer over the fill, or the fill and the light grid of a turning view.
        const QColor base = fillColor();
        const QImage *layer = m_gridLines.isEmpty() || turning
            ? nullptr
            : &background(frame->size(), frame->format(), base);
        if (layer && layer->format() == frame->format() && layer->size() == frame->size()) {
            restoreFrame(*layer);
        } else {
            frame->fill(base);
            m_frameLayer = 0;
        }
        // What this frame draws over the layer, so that the next one can take it away.
        m_touching = m_frameLayer != 0;
        framePainter.begin(frame);
        framePainter.setRenderHint(QPainter::Antialiasing, true);
        framePainter.setFont(painter->font());
        canvas = &framePainter;
        if (turning)
            drawGrids(canvas, turning);
    } else {
        drawGrids(painter, turning);
    }
    if (m_drawAxes & Axis_X)
        drawAxis(canvas, view, XColour, UnitX, QStringLiteral("x:%1\u00b5T"), m_origin.x(), e);
    if (m_drawAxes & Axis_Y)
        drawAxis(canvas, view, YColour, UnitY, QStringLiteral("y:%1\u00b5T"), m_origin.y(), e);
    if (m_drawAxes & Axis_Z)
        drawAxis(canvas, view, ZColour, UnitZ, QStringLiteral("z:%1\u00b5T"), m_origin.z(), e);

    if (frame) {
        // Lines and dots go straight into the frame's pixels, the painter off meanwhile.
        framePainter.end();
        DirectRaster raster(*frame);
        drawCircles(nullptr, &raster, view);
        framePainter.begin(frame);
        framePainter.setRenderHint(QPainter::Antialiasing, true);
        drawOutline(&framePainter, view);
        framePainter.end();
        drawPoints(nullptr, &raster);
        m_touching = false;
        painter->drawImage(QPointF(0, 0), *frame);
    } else {
        drawCircles(painter, nullptr, view);
        drawOutline(painter, view);
        drawPoints(painter, nullptr);
    }
    continueFit();
    if (turning)
        requestFrameFromPaint();
}

void SoftwareRenderer::readSource()
{
    auto *decider = qobject_cast<WrappedEllipticalDecider *>(m_source.data());
    m_points.clear();
    m_shades.clear();
    if (decider) {
        QMutexLocker locker(&decider->mutex());
        const int n = decider->copyDisplay(m_copiedPoints.data(), m_copiedShades.data(), MaxPoints);
        for (int i = 0; i < n; ++i) {
            const float3 p = m_copiedPoints[size_t(i)];
            const float s = m_copiedShades[size_t(i)];
            m_points.emplace_back(p.x, p.y, p.z);
            // Shades below 0 are as unusual as it gets; NaN counts as ordinary.
            uint8_t shade = 0;
            if (s < 1.0f)
                shade = s <= 0.0f ? 255 : uint8_t((1.0f - s) * 255.0f);
            m_shades.push_back(shade);
        }
        if (n > 0) {
            m_outline.clear();
            for (const float2 &o : decider->outline())
                m_outline.emplace_back(o.x, o.y);

            const WrappedDecider::DeciderStatus status = decider->status();
            const bool running = status == WrappedDecider::DeciderStatus_Running
                || status == WrappedDecider::DeciderStatus_RunningBackgroundLearning;
            const EllipticalParameters &parameters = decider->mainDecider().parameters();
            const QVector3D sphere(parameters.sphere.x, parameters.sphere.y, parameters.sphere.z);
            const float radius = parameters.sphereRadius;
            m_circles.clear();
            if (running) {
                m_circles.push_back({QVector3D(0, 0, 0), parameters.innerRadius});
                m_circles.push_back({sphere, radius});
            }

            Box target {m_points.front(), m_points.front()};
            for (const QVector3D &p : m_points)
                target.extend(p);
            if (running) {
                target.extend(sphere + QVector3D(radius, radius, radius));
                target.extend(sphere - QVector3D(radius, radius, radius));
            } else {
                // Symmetric about the origin until there is a learned sphere.
                const Box points = target;
                target.extend(-points.max);
                target.extend(-points.min);
            }
            target.extend(QVector3D(-1, -1, -1));
            target.extend(QVector3D(1, 1, 1));
            m_sceneBox = blendBox(m_sceneBox, target, m_blend);
            return;
        }
    }
    // No decider or no points yet: a lone point at the origin in the unit cube.
    m_points.assign(1, QVector3D(0, 0, 0));
    m_shades.assign(1, 0);
    m_sceneBox = {{-1, -1, -1}, {1, 1, 1}};
}

void SoftwareRenderer::collectGrid(const QMatrix4x4 &m, const QColor &colour, const QVector3D &along,
    const QVector3D &stepped, float extent, const std::vector<float> &offsets)
{
    const float limit = std::min(extent, 15000.0f);
    for (float sign : {1.0f, -1.0f}) {
        for (float k : offsets) {
            const QVector3D offset = stepped * (sign * k);
            QPoint a;
            QPoint b;
            if (roundedPixel(project(m, m_origin + along * limit + offset), &a)
                && roundedPixel(project(m, m_origin - along * limit + offset), &b))
                m_gridLines.append(QLine(a, b));
        }
    }
    m_gridColours.push_back(colour.rgba());
    m_gridEnds.push_back(m_gridLines.size());
}

void SoftwareRenderer::drawGridLines(QPainter *painter, const std::vector<QRgb> &colours,
    const std::vector<int> &ends, const QVector<QLine> &lines)
{
    int begin = 0;
    for (size_t f = 0; f < colours.size(); ++f) {
        painter->setPen(QPen(QColor::fromRgba(colours[f]), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        if (ends[f] > begin)
            painter->drawLines(lines.constData() + begin, ends[f] - begin);
        begin = ends[f];
    }
}

// Thousands of antialiased grid lines cost far more than the rest of the frame, yet their ends are
// whole pixels and barely move once the fit has settled. On a raster target they are drawn into an
// image of their own, kept until a line end, the transform or the size changes: over a transparent
// layer blended in with one blit, or over the opaque fill copied in as the start of a composed
// frame; source-over composes the same picture as drawing the lines straight onto the target.
// Other targets get the lines themselves, and so does every target while the view turns: then the
// light grid changes each frame, and filling and blending a layer would cost more than its few
// aliased lines.
void SoftwareRenderer::drawGrids(QPainter *painter, bool turning)
{
    if (m_gridLines.isEmpty())
        return;
    if (turning) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        drawGridLines(painter, m_gridColours, m_gridEnds, m_gridLines);
        painter->restore();
        return;
    }
    // An image (the item's texture on OpenGL) or a raster pixmap (the software scene graph paints
    // each item into one) is the same raster target.
    QPaintDevice *device = painter->device();
    const bool raster = painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster
        && device && (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap);
    if (!raster) {
        drawGridLines(painter, m_gridColours, m_gridEnds, m_gridLines);
        return;
    }
    const QImage &layer = gridLayer(QSize(device->width(), device->height()), device->devicePixelRatioF(),
        painter->worldTransform(), painter->testRenderHint(QPainter::Antialiasing));
    painter->save();
    painter->resetTransform();
    painter->drawImage(QPointF(0, 0), layer);
    painter->restore();
}

const QImage &SoftwareRenderer::gridLayer(const QSize &pixels, qreal ratio, const QTransform &transform, bool antialiased)
{
    GridCache &cache = m_gridCache;
    if (cache.image.size() != pixels || cache.image.devicePixelRatio() != ratio || cache.transform != transform
        || cache.antialiased != antialiased || cache.colours != m_gridColours || cache.ends != m_gridEnds
        || !gridStillMatches(cache.lines, m_gridLines, transform, QRectF(QPointF(0, 0), QSizeF(pixels) / ratio))) {
        if (cache.image.size() != pixels)
            cache.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cache.image.setDevicePixelRatio(ratio);
        cache.image.fill(Qt::transparent);
        QPainter layer(&cache.image);
        layer.setRenderHint(QPainter::Antialiasing, antialiased);
        layer.setWorldTransform(transform);
        drawGridLines(&layer, m_gridColours, m_gridEnds, m_gridLines);
        layer.end();
        cache.colours = m_gridColours;
        cache.ends = m_gridEnds;
        cache.lines = m_gridLines;
        cache.transform = transform;
        cache.antialiased = antialiased;
        ++cache.generation;
    }
    return cache.image;
}

// The same layer as a target painted straight blends in, so both come out alike.
const QImage &SoftwareRenderer::background(const QSize &pixels, QImage::Format format, const QColor &base)
{
    const QImage &layer = gridLayer(pixels, 1.0, QTransform(), true);
    if (m_background.size() != pixels || m_background.format() != format || m_backgroundBase != base
        || m_backgroundLayer != m_gridCache.generation) {
        if (m_background.size() != pixels || m_background.format() != format)
            m_background = QImage(pixels, format);
        m_background.fill(base);
        QPainter painter(&m_background);
        painter.drawImage(QPointF(0, 0), layer);
        painter.end();
        m_backgroundBase = base;
        m_backgroundLayer = m_gridCache.generation;
        ++m_backgroundVersion;
    }
    return m_background;
}

// The frame starts as the background. Copying all of it costs as much as blitting the frame; when
// the frame already holds this background everywhere the last frame did not draw, only the tiles
// that frame touched are copied back.
void SoftwareRenderer::restoreFrame(const QImage &layer)
{
    const int columns = (layer.width() + TileSize - 1) / TileSize;
    const int rows = (layer.height() + TileSize - 1) / TileSize;
    const bool partial = m_frameLayer == m_backgroundVersion && m_tileColumns == columns
        && m_tileRows == rows && m_touchedTiles.size() == size_t(columns) * size_t(rows);
    if (!partial) {
        std::memcpy(m_frame.bits(), layer.constBits(), size_t(layer.sizeInBytes()));
    } else {
        const qsizetype stride = layer.bytesPerLine();
        uchar *to = m_frame.bits();
        const uchar *from = layer.constBits();
        for (int tileRow = 0; tileRow < rows; ++tileRow) {
            const int top = tileRow * TileSize;
            const int bottom = std::min(layer.height(), top + TileSize);
            for (int column = 0; column < columns;) {
                if (!m_touchedTiles[size_t(tileRow) * size_t(columns) + size_t(column)]) {
                    ++column;
                    continue;
                }
                // A run of touched tiles, copied line by line.
                int end = column;
                while (end < columns && m_touchedTiles[size_t(tileRow) * size_t(columns) + size_t(end)])
                    ++end;
                const int left = column * TileSize;
                const int right = std::min(layer.width(), end * TileSize);
                for (int y = top; y < bottom; ++y)
                    std::memcpy(to + y * stride + left * 4, from + y * stride + left * 4, size_t(right - left) * 4);
                column = end;
            }
        }
    }
    m_frameLayer = m_backgroundVersion;
    m_tileColumns = columns;
    m_tileRows = rows;
    m_touchedTiles.assign(size_t(columns) * size_t(rows), 0);
}

void SoftwareRenderer::touch(const QRectF &area)
{
    if (!m_touching || !(area.right() >= 0 && area.bottom() >= 0))
        return;
    // Far outside the frame (or not a number) marks nothing; the int conversions stay in range.
    const double limit = double(std::max(m_frame.width(), m_frame.height())) + TileSize;
    if (!(area.left() < limit && area.top() < limit))
        return;
    const int firstColumn = std::max(0, int(std::floor(area.left())) / TileSize);
    const int firstRow = std::max(0, int(std::floor(area.top())) / TileSize);
    const int lastColumn = std::min(m_tileColumns - 1, int(std::min(area.right(), limit)) / TileSize);
    const int lastRow = std::min(m_tileRows - 1, int(std::min(area.bottom(), limit)) / TileSize);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            m_touchedTiles[size_t(row) * size_t(m_tileColumns) + size_t(column)] = 1;
}

// A line marks the tiles along it, piece by piece: the box around a long slanted line would be
// most of the frame.
void SoftwareRenderer::touch(const QPointF &a, const QPointF &b, qreal margin)
{
    if (!m_touching)
        return;
    // Cut to the frame and its margin first: a projected end may lie a billion pixels away.
    const QRectF bounds = QRectF(QPointF(0, 0), QSizeF(m_frame.size())).adjusted(-margin, -margin, margin, margin);
    double t0 = 0.0;
    double t1 = 1.0;
    if (!visibleRange(a, b, bounds, &t0, &t1))
        return;
    const QPointF from = a + (b - a) * t0;
    const QPointF to = a + (b - a) * t1;
    const double length = std::max(std::fabs(to.x() - from.x()), std::fabs(to.y() - from.y()));
    const int pieces = std::max(1, int(std::ceil(length / (TileSize / 2))));
    QPointF start = from;
    for (int i = 1; i <= pieces; ++i) {
        const QPointF end = from + (to - from) * (double(i) / pieces);
        touch(QRectF(start, end).normalized().adjusted(-margin, -margin, margin, margin));
        start = end;
    }
}

// A frame is composed in an image of its own where the picture comes out the same: on a raster
// target of one device pixel per item pixel, untransformed, antialiased, painted over whole.
QImage *SoftwareRenderer::frameFor(QPainter *painter)
{
    QPaintDevice *device = painter->device();
    if (!m_composesFrames || !painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster || !device
        || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap)
        || device->devicePixelRatioF() != 1.0 || !painter->worldTransform().isIdentity()
        || painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || !painter->testRenderHint(QPainter::Antialiasing))
        return nullptr;
    const QSize pixels(device->width(), device->height());
    const QImage::Format format
        = fillColor().alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (m_frame.size() != pixels || m_frame.format() != format) {
        m_frame = QImage(pixels, format);
        m_frameLayer = 0;
    }
    // Text comes out in the target's size: fonts are resolved against the device's resolution.
    const int dotsPerMeterX = qRound(device->logicalDpiX() / 0.0254);
    const int dotsPerMeterY = qRound(device->logicalDpiY() / 0.0254);
    if (m_frame.dotsPerMeterX() != dotsPerMeterX)
        m_frame.setDotsPerMeterX(dotsPerMeterX);
    if (m_frame.dotsPerMeterY() != dotsPerMeterY)
        m_frame.setDotsPerMeterY(dotsPerMeterY);
    return m_frame.isNull() ? nullptr : &m_frame;
}

void SoftwareRenderer::drawAxis(QPainter *painter, const QMatrix4x4 &m, const QColor &colour,
    const QVector3D &unit, const QString &pattern, float originCoordinate, float extent)
{
    QPoint plus;
    QPoint minus;
    if (!roundedPixel(project(m, m_origin + unit * extent), &plus)
        || !roundedPixel(project(m, m_origin - unit * extent), &minus))
        return;
    painter->setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(plus, minus);
    // Half the pen and its square cap, and a pixel of antialiasing.
    touch(plus, minus, 4);
    const QString low = pattern.arg(double(originCoordinate - extent), 1, 'f', 1, QLatin1Char(' '));
    const QString high = pattern.arg(double(originCoordinate + extent), 1, 'f', 1, QLatin1Char(' '));
    painter->drawText(minus, low);
    painter->drawText(plus, high);
    if (m_touching) {
        const QFontMetricsF metrics(painter->font(), painter->device());
        touch(metrics.boundingRect(low).translated(minus).adjusted(-4, -4, 4, 4));
        touch(metrics.boundingRect(high).translated(plus).adjusted(-4, -4, 4, 4));
    }
}

void SoftwareRenderer::drawCircles(QPainter *painter, DirectRaster *raster, const QMatrix4x4 &m)
{
    constexpr int Segments = 32;
    const QColor colour = QColor::fromRgba(0x80FFFF00);
    const QRgb direct = DirectRaster::premultiplied(colour);
    if (painter)
        painter->setPen(colour);
    for (const Circle &c : m_circles) {
        const auto at = [&](int i) {
            const float a = float(i) / Segments * 2.0f * float(M_PI);
            return project(m, c.centre + QVector3D(c.radius * std::sin(a), c.radius * std::cos(a), 0));
        };
        QVector3D from = at(0);
        for (int i = 1; i <= Segments; ++i) {
            const QVector3D to = at(i);
            if (isFinite(from))
                m_frameBounds.extend(from);
            QPoint a;
            QPoint b;
            if (truncatedPixel(from, &a) && truncatedPixel(to, &b)) {
                touch(a, b, 3);
                if (raster)
                    raster->line(a, b, direct);
                else
                    painter->drawLine(a, b);
            }
            from = to;
        }
    }
}

void SoftwareRenderer::drawOutline(QPainter *painter, const QMatrix4x4 &m)
{
    QPolygonF polygon;
    polygon.reserve(int(m_outline.size()) + 1);
    for (const QPointF &o : m_outline) {
        const QVector3D p = project(m, QVector3D(float(o.x()), float(o.y()), 0));
        if (!drawable(p.x()) || !drawable(p.y()) || !std::isfinite(p.z()))
            continue;
        m_frameBounds.extend(p);
        polygon.append(QPointF(p.x(), p.y()));
    }
    if (polygon.isEmpty())
        return;
    polygon.append(polygon.first());
    for (int i = 1; i < polygon.size(); ++i)
        touch(polygon[i - 1], polygon[i], 3);
    painter->setPen(QColor::fromRgba(0x8000FFFF));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolygon(polygon, Qt::OddEvenFill);
}

void SoftwareRenderer::drawPoints(QPainter *painter, DirectRaster *raster)
{
    // Newest first; the oldest point only ends the trail.
    const size_t n = m_points.size();
    if (n < 2)
        return;
    for (size_t i = n - 1; i >= 1; --i) {
        const QVector3D &p = m_points[i];
        const QVector3D &previous = m_points[i - 1];
        const double fraction = double(i) / double(n);
        const int alpha = int(255.0 * fraction * fraction * fraction);
        if (drawable(p.x()) && drawable(p.y())) {
            const QPointF at(p.x(), p.y());
            const int c = m_shades[i];
            const bool withLine = drawable(previous.x()) && drawable(previous.y());
            const int d = withLine ? std::max(m_shades[i], m_shades[i - 1]) : 0;
            if (raster) {
                // A fully transparent colour changes no pixel.
                if (alpha > 0) {
                    if (withLine)
                        touch(at, QPointF(previous.x(), previous.y()), 3);
                    touch(QRectF(at.x() - 4, at.y() - 4, 8, 8));
                    if (withLine)
                        raster->line(at, QPointF(previous.x(), previous.y()),
                            DirectRaster::premultiplied(QColor(d, 255 - d, 0, alpha)));
                    raster->dot(at, 3, DirectRaster::premultiplied(QColor(c, 255 - c, 0, alpha)));
                }
            } else {
                if (withLine) {
                    painter->setPen(QPen(QColor(d, 255 - d, 0, alpha), 1));
                    painter->drawLine(at, QPointF(previous.x(), previous.y()));
                }
                painter->setPen(QPen(QColor(c, 255 - c, 0, alpha), 3));
                painter->drawPoint(at);
            }
            if (std::isfinite(p.z()))
                m_frameBounds.extend(p);
        }
    }
}

void SoftwareRenderer::continueFit()
{
    const float cx = float(width() / 2);
    const float cy = float(height() / 2);
    const auto normalised = [&](const QVector3D &p) {
        return QVector3D((p.x() - cx) / cx / m_zoom, (p.y() - cy) / cy / m_zoom, p.z() / m_zoom);
    };
    const Box frame {normalised(m_frameBounds.min), normalised(m_frameBounds.max)};
    const Box old = m_fittedBounds;
    m_fittedBounds = blendBox(old, frame, m_blend);

    const QVector3D first = m_points.front();
    m_frameBounds = isFinite(first) ? Box {first, first} : Box {QVector3D(cx, cy, 0), QVector3D(cx, cy, 0)};

    const QVector2D minMove = QVector2D(m_fittedBounds.min - old.min);
    const QVector2D maxMove = QVector2D(m_fittedBounds.max - old.max);
    m_animating = minMove.lengthSquared() > 0.01f || maxMove.lengthSquared() > 0.01f;
    if (m_animating)
        requestFrameFromPaint();
}

// paint() may run on the scene graph's render thread; the pacer lives on the item's.
void SoftwareRenderer::requestFrameFromPaint()
{
    if (QThread::currentThread() == thread())
        FramePacer::requestUpdate(this);
    else
        QMetaObject::invokeMethod(this, [this] { FramePacer::requestUpdate(this); }, Qt::QueuedConnection);
}

// ---- rotation ----

void SoftwareRenderer::mousePressEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    event->accept();
    m_dragging = true;
    grabMouse();
    m_lastMouse = event->pos();
    setCursor(Qt::ClosedHandCursor);
}

void SoftwareRenderer::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_dragging)
        return;
    const QPoint delta = event->pos() - m_lastMouse;
    const float z = std::clamp(m_eyeVector.z() + 2.0f * float(delta.y()) / float(height()), -0.99f, 0.99f);
    QVector2D h(m_eyeVector.x(), m_eyeVector.y());
    // Looking straight along Z there is no horizontal direction; start from +X.
    h = h.lengthSquared() > 0.0f ? h.normalized() : QVector2D(1, 0);
    const float a = -(float(delta.x()) / float(width())) * 2.0f * float(M_PI);
    const QVector2D turned(
        h.x() * std::cos(a) - h.y() * std::sin(a), h.x() * std::sin(a) + h.y() * std::cos(a));
    m_eyeVector = QVector3D(turned.x() * (1 - z * z), turned.y() * (1 - z * z), z);
    emit eyeVectorChanged();
    m_lastMouse = event->pos();
    FramePacer::requestUpdate(this);
}

void SoftwareRenderer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    event->accept();
    ungrabMouse();
    m_dragging = false;
    m_lastMouse = event->pos();
    setCursor(Qt::CrossCursor);
}
