#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>

// A half-round dial: rim, ticks over the upper half, a shaded lower band, a tapered hand from the
// left end (minimum) over the top to the right end (maximum), and a layered centre nut. The dial's
// size follows the item's width.
class Gauge : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue NOTIFY minValueChanged)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int tickMarks READ tickMarks WRITE setTickMarks NOTIFY tickMarksChanged)
    Q_PROPERTY(QColor nutColor READ nutColor WRITE setNutColor NOTIFY nutColorChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(QColor dashColor READ dashColor WRITE setDashColor NOTIFY dashColorChanged)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)
    Q_PROPERTY(double handWidth READ handWidth WRITE setHandWidth NOTIFY handWidthChanged)
    Q_PROPERTY(double tickWidth READ tickWidth WRITE setTickWidth NOTIFY tickWidthChanged)

public:
    explicit Gauge(QQuickItem *parent = nullptr);

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double value() const { return m_value; }
    int tickMarks() const { return m_tickMarks; }
    QColor nutColor() const { return m_nutColor; }
    QColor borderColor() const { return m_borderColor; }
    QColor dashColor() const { return m_dashColor; }
    double borderWidth() const { return m_borderWidth; }
    double handWidth() const { return m_handWidth; }
    double tickWidth() const { return m_tickWidth; }

    void paint(QPainter *painter) override;

    // Geometry of the dial, exposed for the tests.
    QPointF dialCentre() const;
    double dialRadius() const;
    // The point at fraction t of the sweep (0 left, 0.5 top, 1 right) and k dial radii from the centre.
    QPointF dialPoint(double t, double k) const;
    // The hand's fraction of the sweep, clamped to 0..1.
    double handFraction() const;
    // Fractions of the sweep where ticks are drawn.
    QVector<double> tickFractions() const;

public slots:
    void setMinValue(double minValue);
    void setMaxValue(double maxValue);
    void setValue(double value);
    void setTickMarks(int tickMarks);
    void setNutColor(const QColor &nutColor);
    void setBorderColor(const QColor &borderColor);
    void setDashColor(const QColor &dashColor);
    void setBorderWidth(double borderWidth);
    void setHandWidth(double handWidth);
    void setTickWidth(double tickWidth);

signals:
    void minValueChanged(double minValue);
    void maxValueChanged(double maxValue);
    void valueChanged(double value);
    void tickMarksChanged(int tickMarks);
    void nutColorChanged(const QColor &nutColor);
    void borderColorChanged(const QColor &borderColor);
    void dashColorChanged(const QColor &dashColor);
    void borderWidthChanged(double borderWidth);
    void handWidthChanged(double handWidth);
    void tickWidthChanged(double tickWidth);

private:
    void drawHand(QPainter *painter);

    double m_minValue = 0.0;
    double m_maxValue = 1.0;
    double m_value = 0.0;
    int m_tickMarks = 17;
    QColor m_nutColor = QColor(Qt::red);
    QColor m_borderColor = QColor(Qt::white);
    QColor m_dashColor = QColor(167, 167, 167, 255);
    double m_borderWidth = 2.0;
    double m_handWidth = 4.0;
    double m_tickWidth = 2.0;
};
