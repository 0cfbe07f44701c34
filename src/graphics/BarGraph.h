#pragma once

#include "BinColumns.h"
#include "GraphAxes.h"

#include <QPointer>
#include <SharedTypes.h>

class PulseLog;

// A series of values drawn as adjacent vertical bars, one per index, with axis ranges taken from
// the data and the X-range selection drawn over the cached image.
//
// Fed either a series of values (dataPoints), or a revolution log with an interval (pulseLog,
// binMilliseconds, valueScale): then it keeps the log's bins reduced to its pixel columns
// (BinColumns), built again when the interval, the log (refreshBins) or its width changes, and
// draws the very picture the full series of bins would give at that width. The X axis still counts
// bins, so selections and dates map as with the full series.
class BarGraph : public GraphAxes {
    Q_OBJECT
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor NOTIFY barColorChanged)
    Q_PROPERTY(DataSeriesVectorPtr dataPoints READ dataPoints WRITE setDataPoints RESET clearDataPoints NOTIFY
            dataPointsChanged)
    Q_PROPERTY(PulseLog *pulseLog READ pulseLog WRITE setPulseLog NOTIFY pulseLogChanged)
    Q_PROPERTY(int binMilliseconds READ binMilliseconds WRITE setBinMilliseconds NOTIFY binMillisecondsChanged)
    Q_PROPERTY(double valueScale READ valueScale WRITE setValueScale NOTIFY valueScaleChanged)
    // How long the last reduction of the log's bins took, for a busy sign before a slow one.
    Q_PROPERTY(double lastReduceMilliseconds READ lastReduceMilliseconds NOTIFY binColumnsChanged)

public:
    explicit BarGraph(QQuickItem *parent = nullptr);
    ~BarGraph() override;

    QColor barColor() const { return m_barColor; }
    DataSeriesVectorPtr dataPoints() const { return m_dataPoints; }
    PulseLog *pulseLog() const { return m_pulseLog.data(); }
    int binMilliseconds() const { return m_binMilliseconds; }
    double valueScale() const { return m_valueScale; }
    double lastReduceMilliseconds() const { return m_lastReduceMilliseconds; }
    BinColumnsPtr binColumns() const { return m_columns; }

    // The bins under an X value (a bin index): {firstBin, lastBin, revolutions, largest, value},
    // revolutions counted exactly, largest the largest bin's revolutions and value that bin's
    // value on the Y axis (times valueScale). Empty without a log.
    Q_INVOKABLE QVariantMap binsAt(double x) const;
    // Revolutions in the bins from X value a to b (either order), exact.
    Q_INVOKABLE double revolutionsBetween(double a, double b) const;

    void paint(QPainter *painter) override;

    // The plot rectangle grown over the axis pen, where bars stand and the selection is drawn.
    QRectF barRect() const;

public slots:
    void setBarColor(const QColor &barColor);
    void setDataPoints(DataSeriesVectorPtr dataPoints);
    void clearDataPoints();
    void setPulseLog(PulseLog *pulseLog);
    void setBinMilliseconds(int binMilliseconds);
    void setValueScale(double valueScale);
    // Reduces the log's bins again, at once (the log changed).
    void refreshBins();
    // Log, interval and scale at once, with one reduction.
    void showLog(PulseLog *pulseLog, int binMilliseconds, double valueScale);

signals:
    void barColorChanged(const QColor &barColor);
    void dataPointsChanged();
    void pulseLogChanged();
    void binMillisecondsChanged(int binMilliseconds);
    void valueScaleChanged(double valueScale);
    void binColumnsChanged();

protected:
    void renderBackground(QPainter *painter) override;
    GraphAxes *createBackgroundProxy() const override;
    bool copyPropertyNatively(GraphAxes *proxy, const QMetaProperty &property) const override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // The axis ranges the data ask for, found once per data change: the proxy of every rendering
    // takes them with the data instead of scanning every value again on the UI thread.
    struct DataRanges {
        int sigFigsY = 1;
        double maxY = 1;
        double maxX = 1;
    };
    static DataRanges rangesOf(const std::vector<double> &values);
    static DataRanges rangesFor(double largest, double count);
    // Once per event loop turn at most: a resize or a new width asks for a new reduction.
    void scheduleReduce();
    void drawColumns(QPainter *painter, double h, double span);
    void applyRanges(const DataRanges &ranges);
    void drawDenseBars(QPainter *painter, const std::vector<double> &values, double w, double h, double span);

    QColor m_barColor = QColor(QStringLiteral("#11e8ca"));
    DataSeriesVectorPtr m_dataPoints;
    DataRanges m_dataRanges;
    QPointer<PulseLog> m_pulseLog;
    int m_binMilliseconds = 0;
    double m_valueScale = 1.0;
    BinColumnsPtr m_columns;
    double m_lastReduceMilliseconds = 0;
    bool m_reducePending = false;
};
