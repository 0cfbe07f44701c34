#pragma once

#include "GraphAxes.h"

#include <SharedTypes.h>

// A series of values drawn as adjacent vertical bars, one per index, with axis ranges taken from
// the data and the X-range selection drawn over the cached image.
class BarGraph : public GraphAxes {
    Q_OBJECT
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor NOTIFY barColorChanged)
    Q_PROPERTY(DataSeriesVectorPtr dataPoints READ dataPoints WRITE setDataPoints RESET clearDataPoints NOTIFY
            dataPointsChanged)

public:
    explicit BarGraph(QQuickItem *parent = nullptr);
    ~BarGraph() override;

    QColor barColor() const { return m_barColor; }
    DataSeriesVectorPtr dataPoints() const { return m_dataPoints; }

    void paint(QPainter *painter) override;

    // The plot rectangle grown over the axis pen, where bars stand and the selection is drawn.
    QRectF barRect() const;

public slots:
    void setBarColor(const QColor &barColor);
    void setDataPoints(DataSeriesVectorPtr dataPoints);
    void clearDataPoints();

signals:
    void barColorChanged(const QColor &barColor);
    void dataPointsChanged();

protected:
    void renderBackground(QPainter *painter) override;
    GraphAxes *createBackgroundProxy() const override;
    bool copyPropertyNatively(GraphAxes *proxy, const QMetaProperty &property) const override;

private:
    // The axis ranges the data ask for, found once per data change: the proxy of every rendering
    // takes them with the data instead of scanning every value again on the UI thread.
    struct DataRanges {
        int sigFigsY = 1;
        double maxY = 1;
        double maxX = 1;
    };
    static DataRanges rangesOf(const std::vector<double> &values);
    void applyRanges(const DataRanges &ranges);
    void drawDenseBars(QPainter *painter, const std::vector<double> &values, double w, double h, double span);

    QColor m_barColor = QColor(QStringLiteral("#11e8ca"));
    DataSeriesVectorPtr m_dataPoints;
    DataRanges m_dataRanges;
};
