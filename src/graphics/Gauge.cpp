/*
 * Paints a dial whose geometry is computed from the item's width on every paint, with nothing
 * cached. Setters only store and signal; the constructor's connections turn each signal into a
 * repaint request. The painting order matters: the band and the fade wedge go over the rim and
 * ticks, and the hand lies between the widest nut disc and the three smaller ones that cover its
 * middle.
 */
#include "Gauge.h"

#include <QPainter>
#include <QPainterPath>
#include <QVector>
#include <algorithm>
#include <cmath>

Gauge::Gauge(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // update() only schedules a paint, so several changes before the next frame cost one repaint.
    const auto repaint = [this] { update(); };
    connect(this, &Gauge::minValueChanged, this, repaint);
    connect(this, &Gauge::maxValueChanged, this, repaint);
    connect(this, &Gauge::valueChanged, this, repaint);
    connect(this, &Gauge::tickMarksChanged, this, repaint);
    connect(this, &Gauge::nutColorChanged, this, repaint);
    connect(this, &Gauge::borderColorChanged, this, repaint);
    connect(this, &Gauge::dashColorChanged, this, repaint);
    connect(this, &Gauge::borderWidthChanged, this, repaint);
    connect(this, &Gauge::handWidthChanged, this, repaint);
    connect(this, &Gauge::tickWidthChanged, this, repaint);
}

// GAUGE_SETTER(double, value, Value) defines setValue, which writes m_value and emits
// valueChanged; an equal value returns early, without signal or repaint.
#define GAUGE_SETTER(Type, name, Name)                                                                       \
    void Gauge::set##Name(Type name)                                                                         \
    {                                                                                                        \
        if (m_##name == name)                                                                                \
            return;                                                                                          \
        m_##name = name;                                                                                     \
        emit name##Changed(m_##name);                                                                        \
    }

GAUGE_SETTER(double, minValue, MinValue)
GAUGE_SETTER(double, maxValue, MaxValue)
GAUGE_SETTER(double, value, Value)
GAUGE_SETTER(int, tickMarks, TickMarks)
GAUGE_SETTER(const QColor &, nutColor, NutColor)
GAUGE_SETTER(const QColor &, borderColor, BorderColor)
GAUGE_SETTER(const QColor &, dashColor, DashColor)
GAUGE_SETTER(double, borderWidth, BorderWidth)
GAUGE_SETTER(double, handWidth, HandWidth)
GAUGE_SETTER(double, tickWidth, TickWidth)

#undef GAUGE_SETTER

QPointF Gauge::dialCentre() const
{
    // The dial square (side = width, shrunk by half the rim) shares its centre with the unshrunk one.
    return QPointF(width() / 2, width() / 2);
}

// Half the rim is taken off so that the stroke's outer edge meets the item's: width 200 and rim 2
// give radius 99.
double Gauge::dialRadius() const
{
    return (width() - m_borderWidth) / 2;
}

// y grows downward, hence the minus signs. With centre (101, 101) and radius 100, t = 0 gives (1,
// 101), 0.5 gives (101, 1) and 1 gives (201, 101) for k = 1.
QPointF Gauge::dialPoint(double t, double k) const
{
    const double a = t * M_PI;
    const double r = dialRadius();
    return dialCentre() + k * QPointF(-r * std::cos(a), -r * std::sin(a));
}

double Gauge::handFraction() const
{
    // In a range of 20 to 120, 45 gives 0.25 and 150 is held at 1. An empty, reversed or NaN range
    // rests the hand at the left end instead of dividing by it.
    const double span = m_maxValue - m_minValue;
    if (!(span > 0))
        return 0.0;
    return std::clamp((m_value - m_minValue) / span, 0.0, 1.0);
}

QVector<double> Gauge::tickFractions() const
{
    // Ticks stand one step apart, with a quarter step free at each end: 17 marks run from 0.25 /
    // 16.5 to 16.25 / 16.5, and the ninth is exactly at 0.5. A single mark lands at the top; zero
    // or fewer give none.
    QVector<double> fractions;
    for (int i = 0; i < m_tickMarks; ++i)
        fractions.append((i + 0.25) / (m_tickMarks - 0.5));
    return fractions;
}

void Gauge::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    const double w = width();
    const QPointF c = dialCentre();
    const double r = dialRadius();

    painter->setPen(QPen(m_borderColor, int(m_borderWidth), Qt::SolidLine, Qt::SquareCap));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(c, r, r);

    painter->setPen(QPen(m_borderColor, int(m_tickWidth), Qt::SolidLine, Qt::SquareCap));
    for (double t : tickFractions())
        painter->drawLine(dialPoint(t, 0.93), dialPoint(t, 1.0));

    // Lower band: the lower 40 % of the unshrunk dial's disc.
    const QRectF square(0, 0, w, w);
    painter->setClipRect(QRectF(0, 0.6 * w, w, 0.4 * w));
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_dashColor);
    painter->drawEllipse(square);
    // Left on, the clip would cut the nut and the hand off above the band.
    painter->setClipping(false);

    // Fade wedge from where that disc leaves the item's bottom edge; none when the item is taller.
    const double half = w / 2;
    // Half the chord at the bottom edge, by Pythagoras: width 200 and height 160 give o = 60,
    // under = 6400 and p = (20, 160).
    const double o = height() - half;
    const double under = half * half - o * o;
    if (under >= 0) {
        const QPointF p(half - std::sqrt(under), height());
        const QPointF wedge[3] = {p, QPointF(w, 0.6 * w), QPointF(w, w)};
        // Keeps 220/255 of the opacity of what is already painted inside the wedge. The mode must
        // go back to SourceOver, or the nut and hand would not be drawn in their own colours.
        painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter->setBrush(QColor(0, 0, 0, 220));
        painter->drawPolygon(wedge, 3);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    const double side = 2 * r;
    const auto disc = [&](double diameter, const QColor &colour) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(c, diameter / 2, diameter / 2);
    };
    disc(0.088 * side, m_nutColor);
    drawHand(painter);
    const QColor mixed(int(0.8 * m_borderColor.red() + 0.2 * m_nutColor.red()),
        int(0.8 * m_borderColor.green() + 0.2 * m_nutColor.green()),
        int(0.8 * m_borderColor.blue() + 0.2 * m_nutColor.blue()), 255);
    disc(0.088 * 0.7 * side, m_borderColor);
    disc(0.088 * 0.45 * side, mixed);
    disc(0.088 * 0.33 * side, m_nutColor);
}

void Gauge::drawHand(QPainter *painter)
{
    const QPointF b = dialCentre();
    const QPointF t = dialPoint(handFraction(), 1.4);
    const QPointF delta = t - b;
    const double length = std::hypot(delta.x(), delta.y());
    // A dial radius of zero, with the width equal to the rim, has no direction to normalise.
    if (!(length > 0))
        return;
    const QPointF d = delta / length;
    const QPointF n(d.y(), -d.x());

    // The base corners lie 22 % of the hand's length behind the centre.
    const QPointF a1 = t + ((b + m_handWidth * n) - t) * 1.22;
    // Stretching from the tip also widens the base: a hand width of 4 is the half width at the
    // centre and becomes 4.88 here, before the scaling below.
    const QPointF a2 = t + ((b - m_handWidth * n) - t) * 1.22;
    // The notch moves 6 % of the length forward from the base's middle, so it ends 16 % behind the
    // centre and gives the tail its inward cut.
    const QPointF notch = (a1 + a2) / 2 + d * length * 0.06;

    QPainterPath path;
    path.moveTo(a1);
    path.lineTo(t);
    path.lineTo(a2);
    path.lineTo(notch);
    path.closeSubpath();

    // Drawn at three quarters about the centre, so the tip reaches 1.05 radii.
    painter->save();
    // The transform set last acts first: the centre moves to the origin, the path shrinks, and the
    // centre moves back. Scaling alone would also pull the hand toward the item's corner.
    painter->translate(b);
    painter->scale(0.75, 0.75);
    painter->translate(-b);
    painter->setPen(Qt::NoPen);
    painter->fillPath(path, m_nutColor);
    painter->restore();
}
