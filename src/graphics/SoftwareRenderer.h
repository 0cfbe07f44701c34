#pragma once

#include "FloatVec.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLine>
#include <QMatrix4x4>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTransform>
#include <QVector3D>
#include <QVector4D>
#include <QVector>
#include <array>
#include <cstdint>
#include <vector>

// A 3D view of the decider's recent points, projected in software and drawn with the 2D painter:
// grid planes, axes labelled in microtesla, the learned circles and outline, and a fading trail of
// the points shaded by how ordinary each one is. Zoom and scene box follow the content smoothly,
// blended per frame; the view keeps repainting while that fit still moves. Frames are paced
// (FramePacer): a new sample or a turn of the eye asks for one, at most 60 a second.
//
// On a raster target (the software scene graph's pixmap, an image) a frame is composed in an
// image of the view's own, then drawn in one blit: the kept grid layer is copied in, the trail and
// the circles are written into it pixel by pixel (DirectRaster), the rest is painted. With an
// opaque fillColor the view paints opaquely, and the blit is a copy. The picture is the same as
// painting everything straight onto the target.
//
// The source's lock is held only while its points and parameters are copied at the start of a frame.
class DirectRaster;

class SoftwareRenderer : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVector3D eyeVector READ eyeVector WRITE setEyeVector NOTIFY eyeVectorChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(int drawAxes READ drawAxes WRITE setDrawAxes NOTIFY drawAxesChanged)
    Q_PROPERTY(int drawPlanes READ drawPlanes WRITE setDrawPlanes NOTIFY drawPlanesChanged)
    Q_PROPERTY(bool orthogonal READ orthogonal WRITE setOrthogonal NOTIFY orthogonalChanged)

public:
    enum Axis {
        Axis_X = 1,
        Axis_Y = 2,
        Axis_Z = 4,
    };
    Q_ENUM(Axis)
    Q_DECLARE_FLAGS(Axes, Axis)
    Q_FLAG(Axes)

    enum Plane {
        Plane_XY = 1,
        Plane_XZ = 2,
        Plane_YZ = 4,
    };
    Q_ENUM(Plane)
    Q_DECLARE_FLAGS(Planes, Plane)
    Q_FLAG(Planes)

    // An axis-aligned box.
    struct Box {
        QVector3D min;
        QVector3D max;

        void extend(const QVector3D &p);
        QVector3D centre() const { return (min + max) * 0.5f; }
        float diagonal() const { return (max - min).length(); }
        bool operator==(const Box &o) const { return min == o.min && max == o.max; }
    };

    static constexpr int MaxPoints = 512;
    // While the eye turns the grid is drawn light: at most this many lines on each side of an
    // axis, without antialiasing, straight onto the target.
    static constexpr int TurningLinesPerSide = 16;
    // Frames that keep the light grid after the eye stopped: a drag pauses between two mouse
    // moves, and the full grid is worth drawing only once the view really rests.
    static constexpr int TurningHoldFrames = 8;

    explicit SoftwareRenderer(QQuickItem *parent = nullptr);
    ~SoftwareRenderer() override;

    QObject *source() const { return m_source; }
    QVector3D eyeVector() const { return m_eyeVector; }
    bool interactive() const { return m_interactive; }
    int drawAxes() const { return m_drawAxes; }
    int drawPlanes() const { return m_drawPlanes; }
    bool orthogonal() const { return m_orthogonal; }

    void paint(QPainter *painter) override;

    // Whether frames are composed on raster targets (the default); off, everything is painted
    // straight onto the target, as on other targets. The picture is the same.
    bool composesFrames() const { return m_composesFrames; }
    void setComposesFrames(bool on) { m_composesFrames = on; }

    // Maps an item pixel back through the current view (no perspective division).
    Q_INVOKABLE QPointF reverse(int x, int y) const;

    // The state the smoothing carries from frame to frame.
    float zoom() const { return m_zoom; }
    Box sceneBox() const { return m_sceneBox; }
    Box fittedBounds() const { return m_fittedBounds; }
    int pointCount() const { return int(m_points.size()); }
    // Whether the last frame asked for another one because the fit was still moving.
    bool isAnimating() const { return m_animating; }
    // Whether the last frame was drawn with the light grid of a turning view.
    bool isTurning() const { return m_turnFramesLeft > 0; }
    QMatrix4x4 viewMatrix() const;
    // Half-length of the axes: half the scene box diagonal plus the box centre's distance from the origin.
    float axisExtent() const;

    // The fraction by which the smoothed quantities move this frame, for a frame interval of dt
    // seconds, sourceMillis after the source was set.
    static float blendFactor(double dt, double sourceMillis);
    // Moves box c towards target t; large jumps are followed faster.
    static Box blendBox(const Box &c, const Box &t, float blend);
    // Distances from the origin of the grid lines of one family for an axis extent e. With
    // maxPerSide >= 0 the spacing grows by 1-2-5 steps until no more than that many lines are left
    // on a side; they are then a subset of the full grid's lines.
    static std::vector<float> gridOffsets(float e, int maxPerSide = -1);
    // Whether a grid layer drawn from the lines `drawn` may stand for `lines` on a device of the
    // given rectangle: every visible point of every line within a pixel of its place.
    static bool gridStillMatches(const QVector<QLine> &drawn, const QVector<QLine> &lines,
        const QTransform &transform, const QRectF &device);

public slots:
    void setSource(QObject *source);
    void setEyeVector(const QVector3D &eyeVector);
    void setInteractive(bool interactive);
    void setDrawAxes(int drawAxes);
    void setDrawPlanes(int drawPlanes);
    void setOrthogonal(bool orthogonal);

signals:
    void sourceChanged(QObject *source);
    void eyeVectorChanged();
    void interactiveChanged(bool interactive);
    void drawAxesChanged(int drawAxes);
    void drawPlanesChanged(int drawPlanes);
    void orthogonalChanged(bool orthogonal);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void updateAll();

private:
    struct Circle {
        QVector3D centre;
        float radius;
    };

    void readSource();
    QVector3D project(const QMatrix4x4 &m, const QVector3D &p) const;
    void collectGrid(const QMatrix4x4 &m, const QColor &colour, const QVector3D &along,
        const QVector3D &stepped, float extent, const std::vector<float> &offsets);
    void drawGrids(QPainter *painter, bool turning);
    static void drawGridLines(QPainter *painter, const std::vector<QRgb> &colours,
        const std::vector<int> &ends, const QVector<QLine> &lines);
    void drawAxis(QPainter *painter, const QMatrix4x4 &m, const QColor &colour, const QVector3D &unit,
        const QString &pattern, float originCoordinate, float extent);
    void drawCircles(QPainter *painter, DirectRaster *raster, const QMatrix4x4 &m);
    void drawOutline(QPainter *painter, const QMatrix4x4 &m);
    void drawPoints(QPainter *painter, DirectRaster *raster);
    // The frame image when this frame can be composed in it, else nullptr (then everything is
    // drawn straight onto the painter).
    QImage *frameFor(QPainter *painter);
    // The frame back to the bare background: whole, or where the last frame drew only.
    void restoreFrame(const QImage &layer);
    // Marks the tiles of the frame a shape may touch, with a margin for pen and antialiasing.
    void touch(const QRectF &area);
    void touch(const QPointF &a, const QPointF &b, qreal margin);
    // The grid layer for a device of that many pixels, drawn afresh unless the kept one still
    // stands for this frame's lines.
    const QImage &gridLayer(const QSize &pixels, qreal ratio, const QTransform &transform, bool antialiased);
    // The grid layer blended over the fill, for a frame of that size.
    const QImage &background(const QSize &pixels, QImage::Format format, const QColor &base);
    void continueFit();
    void requestFrameFromPaint();

    QPointer<QObject> m_source;
    QVector3D m_eyeVector {0, 0, -1};
    bool m_interactive = false;
    int m_drawAxes = Axis_X | Axis_Y | Axis_Z;
    int m_drawPlanes = Plane_XY | Plane_XZ | Plane_YZ;
    bool m_orthogonal = false;

    // Per frame: the source's points (then projected in place) and their shades, 0 ordinary .. 255 unusual.
    std::vector<QVector3D> m_points;
    std::vector<uint8_t> m_shades;
    std::array<float3, MaxPoints> m_copiedPoints {};
    std::array<float, MaxPoints> m_copiedShades {};
    std::vector<Circle> m_circles;
    std::vector<QPointF> m_outline;

    // This frame's grid lines, one run per family (its colour, where it ends), in whole pixels.
    std::vector<QRgb> m_gridColours;
    std::vector<int> m_gridEnds;
    QVector<QLine> m_gridLines;
    // The grid drawn last into a transparent image of its own, redrawn only when a line moves by a
    // pixel.
    struct GridCache {
        QImage image;
        std::vector<QRgb> colours;
        std::vector<int> ends;
        QVector<QLine> lines;
        QTransform transform;
        bool antialiased = false;
        // Counts the redraws.
        quint64 generation = 0;
    };
    GridCache m_gridCache;
    // What composed frames start from: the fill with the grid layer blended in, made again when
    // either changes (its version counts the makings).
    QImage m_background;
    QColor m_backgroundBase;
    quint64 m_backgroundLayer = 0;
    quint64 m_backgroundVersion = 0;
    // Where a frame is composed on raster targets.
    QImage m_frame;
    // The background version the frame holds outside its touched tiles (0: none), and the tiles of
    // TileSize pixels a side its last drawing touched, row by row.
    static constexpr int TileSize = 32;
    quint64 m_frameLayer = 0;
    bool m_touching = false;
    int m_tileColumns = 0;
    int m_tileRows = 0;
    std::vector<uint8_t> m_touchedTiles;
    bool m_composesFrames = true;

    QVector3D m_origin {0, 0, 0};
    float m_zoom = 1.0f;
    Box m_sceneBox {{-1, -1, -1}, {1, 1, 1}};
    Box m_fittedBounds {{-1, -1, -1}, {1, 1, 1}};
    Box m_frameBounds {{-1, -1, -1}, {1, 1, 1}};
    bool m_animating = false;
    // The eye of the last frame, and how many more frames keep the light grid of a turn.
    QVector3D m_paintedEye;
    bool m_paintedEyeValid = false;
    int m_turnFramesLeft = 0;
    // This frame's smoothing fraction.
    float m_blend = 0.49f;

    bool m_dragging = false;
    QPoint m_lastMouse {0, 0};
    QElapsedTimer m_frameTimer;
    QElapsedTimer m_sourceTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SoftwareRenderer::Axes)
Q_DECLARE_OPERATORS_FOR_FLAGS(SoftwareRenderer::Planes)
