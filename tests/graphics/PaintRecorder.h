/*
 * Takes the place of a real surface under a QPainter: the painter asks the device for its metrics
 * and engine, then sends state changes and primitives to that engine. The engine remembers the
 * latest transform and pen, and stores them into each primitive as it arrives, so a record stays
 * right when the state changes later. Records pile up for the life of the device; a fresh count
 * needs a new recorder.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QVector>

// A paint device that draws nothing and records what a painter is asked to draw (texts, lines,
// polygons, points) in device pixels, with the pen of each. Lets a test read the labels an item
// prints and count the lines it draws instead of guessing them from pixels.
class PaintRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF baseline;
        // The font as the painter gave it: a scaling transform moves the baseline but does not
        // change the size recorded here.
        QFont font;
    };
    struct Line {
        QLineF line;
        // The pen width is likewise not scaled by the transform.
        QPen pen;
    };
    struct Polygon {
        QPolygonF points;
        QPen pen;
        // Tells an open polyline (PolylineMode) from a closed, fillable polygon.
        QPaintEngine::PolygonDrawMode mode;
    };
    struct Point {
        QPointF at;
        QPen pen;
    };

    PaintRecorder(int width, int height)
        : m_width(width)
        , m_height(height)
    {
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }

    const QVector<Text> &texts() const { return m_engine.texts; }
    const QVector<Line> &lines() const { return m_engine.lines; }
    const QVector<Polygon> &polygons() const { return m_engine.polygons; }
    const QVector<Point> &points() const { return m_engine.points; }

    // The match is exact, alpha included: a half-transparent line is not found by its opaque
    // colour.
    QVector<Line> linesIn(const QColor &colour) const
    {
        QVector<Line> found;
        for (const Line &l : m_engine.lines)
            if (l.pen.color() == colour)
                found.append(l);
        return found;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmWidthMM:
            // Millimetres at 96 dpi: 960 pixels are 10 inches, or 254 mm, so a width of 480 gives
            // 127. It must agree with the 96 returned below, which also fixes how point sizes turn
            // into pixels, whatever the screen.
            return m_width * 254 / 960;
        case PdmHeightMM:
            return m_height * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claims all features so that QPainter hands primitives over as they are. For a missing
        // one it may emulate, for instance by turning lines into paths, which drawPath() drops.
        Engine()
            : QPaintEngine(AllFeatures)
        {
        }
        // Returning false would make QPainter::begin() fail. Earlier records are not cleared here.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            // Only the parts flagged dirty are taken over; the others keep their last value for
            // the drawing calls that follow.
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
            if (state.state() & DirtyPen)
                m_pen = state.pen();
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            texts.append({item.text(), m_transform.map(p), item.font()});
        }
        void drawLines(const QLine *l, int count) override
        {
            // Mapped at once, while the transform is current: under a translation by (10, 5), a
            // line from (0, 0) to (20, 0) is stored as (10, 5) to (30, 5).
            for (int i = 0; i < count; ++i)
                lines.append({m_transform.map(QLineF(l[i])), m_pen});
        }
        void drawLines(const QLineF *l, int count) override
        {
            for (int i = 0; i < count; ++i)
                lines.append({m_transform.map(l[i]), m_pen});
        }
        void drawPolygon(const QPointF *p, int count, PolygonDrawMode mode) override
        {
            polygons.append({m_transform.map(QPolygonF(QVector<QPointF>(p, p + count))), m_pen, mode});
        }
        void drawPolygon(const QPoint *p, int count, PolygonDrawMode mode) override
        {
            QPolygonF polygon;
            for (int i = 0; i < count; ++i)
                polygon.append(p[i]);
            polygons.append({m_transform.map(polygon), m_pen, mode});
        }
        void drawPoints(const QPointF *p, int count) override
        {
            for (int i = 0; i < count; ++i)
                points.append({m_transform.map(p[i]), m_pen});
        }
        void drawPoints(const QPoint *p, int count) override
        {
            for (int i = 0; i < count; ++i)
                points.append({m_transform.map(QPointF(p[i])), m_pen});
        }
        // Everything else is dropped.
        void drawRects(const QRect *, int) override { }
        // The base class may break rectangles and ellipses down into polygons or paths; the empty
        // overrides keep them out of polygons().
        void drawRects(const QRectF *, int) override { }
        void drawEllipse(const QRectF &) override { }
        void drawEllipse(const QRect &) override { }
        // Lines drawn as part of a QPainterPath are therefore absent from lines().
        void drawPath(const QPainterPath &) override { }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override { }
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { }

        QVector<Text> texts;
        QVector<Line> lines;
        QVector<Polygon> polygons;
        QVector<Point> points;

    private:
        QTransform m_transform;
        QPen m_pen;
    };

    int m_width;
    int m_height;
    // Mutable because paintEngine() is const but must return a pointer the painter can write
    // through.
    mutable Engine m_engine;
};

// The texts that `render(item, painter)` draws, in drawing order; empty strings left out.
template <class Item, class Render> QVector<PaintRecorder::Text> recordTexts(Item &item, Render render)
{
    // Fractional item sizes are cut to whole pixels: 640.5 becomes 640.
    PaintRecorder recorder(int(item.width()), int(item.height()));
    QPainter painter(&recorder);
    render(item, &painter);
    // Ends the painting before the records are read.
    painter.end();
    QVector<PaintRecorder::Text> texts;
    for (const PaintRecorder::Text &t : recorder.texts())
        if (!t.text.isEmpty())
            texts.append(t);
    // Copies, since the recorder and its lists end with this call.
    return texts;
}
