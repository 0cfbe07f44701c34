/*
 * Stands in for a real paint target: QPainter asks the device for its metrics and its engine, then
 * sends state changes and drawing calls to that engine. The engine keeps the latest transform and
 * uses it to map the start of each text it is given, while shapes and images go nowhere.
 * recordTexts wraps one such run: it sizes the device from the item, lets the callback paint, ends
 * the painter and returns a filtered copy.
 */
#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QVector>

// A paint device that draws nothing and records each text a painter is asked to draw, with the
// baseline start in device pixels. Lets a test read the labels an item prints instead of guessing
// them from glyph pixels.
class TextRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF baseline;
        QFont font;
    };

    TextRecorder(int width, int height)
        : m_width(width)
        , m_height(height)
    {
    }
    // The override is const but has to hand out a writable engine, which is why m_engine is
    // mutable.
    QPaintEngine *paintEngine() const override { return &m_engine; }

    // Returns a copy of the list. Nothing clears the list, so a recorder painted on twice returns
    // both runs.
    QVector<Text> texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        // Millimetres at 96 dots per inch, in whole numbers: 96 pixels give 96 * 254 / 960 = 25.
        case PdmWidthMM:
            return m_width * 254 / 960;
        case PdmHeightMM:
            return m_height * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        // Must agree with the millimetre sizes above. Fonts sized in points depend on it as well:
        // 12 points become 16 pixels.
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt reads this form as a fixed-point number, so the ratio of 1 is multiplied by Qt's own
        // scale.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        // By claiming all features the engine gets coordinates as the caller gave them, with the
        // transform as separate state, so drawTextItem has to do the mapping.
        Engine()
            : QPaintEngine(AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            // The transform is taken over when it is flagged as changed and stays valid for the
            // texts that follow.
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            // After a translation by (50, 20), a text drawn at (10, 5) is recorded at (60, 25).
            texts.append({item.text(), m_transform.map(p), item.font()});
        }
        // Everything else is dropped.
        void drawRects(const QRect *, int) override {}
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLine *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawEllipse(const QRect &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPoints(const QPointF *, int) override {}
        void drawPoints(const QPoint *, int) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}

        QVector<Text> texts;

    private:
        QTransform m_transform;
    };

    int m_width;
    int m_height;
    mutable Engine m_engine;
};

// The texts an item's renderBackground (or paint) draws, in drawing order; empty strings left out.
template <class Item, class Render> QVector<TextRecorder::Text> recordTexts(Item &item, Render render)
{
    TextRecorder recorder(int(item.width()), int(item.height()));
    QPainter painter(&recorder);
    render(item, &painter);
    // Painting has to be finished before the recorder is read and goes out of scope.
    painter.end();
    QVector<TextRecorder::Text> texts;
    for (const TextRecorder::Text &t : recorder.texts())
        if (!t.text.isEmpty())
            texts.append(t);
    return texts;
}
