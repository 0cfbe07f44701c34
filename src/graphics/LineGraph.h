/*
 * Declares a Qt Quick plot item whose look and series are set through properties and slots, each
 * property paired with a change signal so that QML bindings follow it. The series is stored as one
 * shared, read-only vector of QPointF, and the QML list and the native accessors are two ways into
 * that same store. Painting hooks into the base class: renderBackground() supplies this class's
 * drawing, while createBackgroundProxy() and copyPropertyNatively() let a second object stand in
 * for the item. Several settings start at -1, so drawing code should use the effective values and
 * not the raw ones.
 */
#pragma once

#include "GraphAxes.h"

#include <QList>
#include <QPointF>
#include <QVariantList>
#include <memory>
#include <vector>

// Pointers are all this header needs. Converting them to QObject * requires the full class, so
// labelledPoints() cannot be defined inline here.
class LabelledPoint;

// A series of (x, y) points drawn as a polyline over the axes, optionally filled down to the X
// axis, with automatic ranges and marked points (dots, rings or flags with captions).
class LineGraph : public GraphAxes {
    Q_OBJECT
    Q_PROPERTY(
        double lineWidth READ lineWidth WRITE setLineWidth RESET resetLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(double dotWidth READ dotWidth WRITE setDotWidth RESET resetDotWidth NOTIFY dotWidthChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(QColor dotColor READ dotColor WRITE setDotColor NOTIFY dotColorChanged)
    // Shadows the painted item's own background fill, which stays transparent.
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(QVariantList dataPoints READ dataPoints WRITE setDataPoints RESET clearDataPoints NOTIFY
            dataPointsChanged)
    Q_PROPERTY(QList<QObject *> labelledPoints READ labelledPoints WRITE setLabelledPoints RESET
            clearLabelledPoints NOTIFY labelledPointsChanged)
    Q_PROPERTY(int pointLabelPixelSize READ pointLabelPixelSize WRITE setPointLabelPixelSize NOTIFY
            pointLabelPixelSizeChanged)
    Q_PROPERTY(
        bool autoUpdateXAxis READ autoUpdateXAxis WRITE setAutoUpdateXAxis NOTIFY autoUpdateXAxisChanged)
    Q_PROPERTY(
        bool autoUpdateYAxis READ autoUpdateYAxis WRITE setAutoUpdateYAxis NOTIFY autoUpdateYAxisChanged)
    Q_PROPERTY(
        bool fixedWidthXSteps READ fixedWidthXSteps WRITE setFixedWidthXSteps NOTIFY fixedWidthXStepsChanged)

public:
    explicit LineGraph(QQuickItem *parent = nullptr);
    ~LineGraph() override;

    double lineWidth() const { return m_lineWidth; }
    double dotWidth() const { return m_dotWidth; }
    QColor lineColor() const { return m_lineColor; }
    QColor dotColor() const { return m_dotColor; }
    QColor fillColor() const { return m_fillColor; }
    // Storage holds QPointF values, so this list has to be built from them. Changing the returned
    // list leaves the graph as it is until the list is assigned back.
    QVariantList dataPoints() const;
    // The dereference relies on m_points never being null; an empty series is an empty vector. The
    // reference does not keep the vector alive, so do not hold it across a call that replaces the
    // series.
    const std::vector<QPointF> &dataPointsNative() const { return *m_points; }
    QList<QObject *> labelledPoints() const;
    int pointLabelPixelSize() const { return m_pointLabelPixelSize; }
    bool autoUpdateXAxis() const { return m_autoUpdateXAxis; }
    bool autoUpdateYAxis() const { return m_autoUpdateYAxis; }
    bool fixedWidthXSteps() const { return m_fixedWidthXSteps; }

    // Separate from lineWidth(), which returns the stored number untouched and so reads -1 by
    // default.
    double effectiveLineWidth() const;
    double effectiveDotWidth() const;
    QFont pointCaptionFont() const;

public slots:
    void setLineWidth(double lineWidth);
    // As the RESET function of its property, this runs when QML assigns undefined to lineWidth.
    void resetLineWidth();
    void setDotWidth(double dotWidth);
    void resetDotWidth();
    void setLineColor(const QColor &lineColor);
    void setDotColor(const QColor &dotColor);
    void setFillColor(const QColor &fillColor);
    void setDataPoints(const QVariantList &dataPoints);
    void setDataPointsNative(const std::vector<QPointF> &dataPoints);
    void clearDataPoints();
    void setLabelledPoints(const QList<QObject *> &points);
    void clearLabelledPoints();
    void setPointLabelPixelSize(int pointLabelPixelSize);
    void setAutoUpdateXAxis(bool autoUpdateXAxis);
    void setAutoUpdateYAxis(bool autoUpdateYAxis);
    void setFixedWidthXSteps(bool fixedWidthXSteps);
    void autoUpdateXAxisNow();
    void autoUpdateYAxisNow();

signals:
    void lineWidthChanged(double lineWidth);
    void dotWidthChanged(double dotWidth);
    void lineColorChanged(const QColor &lineColor);
    void dotColorChanged(const QColor &fillColor);
    void fillColorChanged(const QColor &fillColor);
    // Carries no list, so emitting it needs no QVariantList; receivers read the property again.
    void dataPointsChanged();
    void labelledPointsChanged();
    void pointLabelPixelSizeChanged(int pointLabelPixelSize);
    void autoUpdateXAxisChanged(bool autoUpdateXAxis);
    void autoUpdateYAxisChanged(bool autoUpdateYAxis);
    void fixedWidthXStepsChanged(bool fixedWidthXSteps);

protected:
    // QQuickItem does its own work in this handler, such as updating anchors, so an override must
    // pass the call on.
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void renderBackground(QPainter *painter) override;
    GraphAxes *createBackgroundProxy() const override;
    bool copyPropertyNatively(GraphAxes *proxy, const QMetaProperty &property) const override;

private:
    void dataChanged();
    void drawMarkedPoints(QPainter *painter, const QRectF &rect, const QMatrix4x4 &map);
    // The series mapped to pixels, thinned where several points share a pixel column.
    std::vector<QPointF> mapVisiblePoints(const std::vector<QPointF> &points, const QMatrix4x4 &map) const;
    void deleteLabelledPoints();

    double m_lineWidth = -1.0;
    double m_dotWidth = -1.0;
    QColor m_lineColor = QColor(0, 255, 0, 255);
    QColor m_dotColor = QColor(255, 255, 255, 255);
    // Alpha 0 makes the fill invisible until a colour is set.
    QColor m_fillColor = QColor(0, 0, 0, 0);
    // Never changed in place, only replaced: the background proxy shares it while it renders.
    std::shared_ptr<const std::vector<QPointF>> m_points = std::make_shared<const std::vector<QPointF>>();
    // These are raw pointers: clearing or destroying the vector frees no points, so any deletion
    // has to be explicit.
    std::vector<LabelledPoint *> m_labelledPoints;
    // QFont accepts only pixel sizes above zero, so -1 cannot be handed to it directly.
    int m_pointLabelPixelSize = -1;
    bool m_autoUpdateXAxis = false;
    bool m_autoUpdateYAxis = false;
    bool m_fixedWidthXSteps = false;
    // The flag picture, already scaled and tinted; null until first needed.
    QImage m_flagPicture;
};
