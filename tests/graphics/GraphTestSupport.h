#pragma once

#include "GraphAxes.h"

#include <QFontDatabase>
#include <QHoverEvent>
#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <cmath>

// The font the program ships, loaded from the source tree. Every item a test measures uses it, so
// text metrics (and with them margins and plot rectangles) are the same on every machine, whatever
// fonts it has installed.
inline QString shippedFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(VANTREL_SOURCE_DIR "/src/ui/fonts/SourceCodePro-Regular.otf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

// Opens the protected rendering and input hooks of a graph item to the tests, and keeps track of
// the background proxies it creates. It draws its text in the shipped font.
template <class Base> class Exposed : public Base {
public:
    Exposed()
    {
        if (shippedFontFamily().isEmpty())
            qFatal("The shipped font could not be loaded from the source tree");
        this->setFontName(shippedFontFamily());
    }

    using Base::cachedImage;
    using Base::drawSelection;
    using Base::hoverMoveEvent;
    using Base::isCacheDirty;
    using Base::isRendering;
    using Base::isSelectionDragging;
    using Base::mouseMoveEvent;
    using Base::mousePressEvent;
    using Base::mouseReleaseEvent;
    using Base::renderBackground;

    GraphAxes *createBackgroundProxy() const override
    {
        GraphAxes *proxy = Base::createBackgroundProxy();
        proxies.append(QPointer<GraphAxes>(proxy));
        proxyThreads.append(QThread::currentThread());
        return proxy;
    }

    void press(QPointF pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, pos, button, button, Qt::NoModifier);
        mousePressEvent(&e);
    }
    void move(QPointF pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, button, Qt::NoModifier);
        mouseMoveEvent(&e);
    }
    void release(QPointF pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, Qt::NoModifier);
        mouseReleaseEvent(&e);
    }
    void hover(QPointF pos)
    {
        QHoverEvent e(QEvent::HoverMove, pos, pos);
        hoverMoveEvent(&e);
    }

    mutable QList<QPointer<GraphAxes>> proxies;
    mutable QList<QThread *> proxyThreads;
};

inline QImage transparentImage(int width, int height, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::transparent);
    return image;
}

// What the item's background looks like when rendered here, on the test's thread.
template <class Item> QImage renderDirect(Item &item)
{
    QImage image = transparentImage(int(item.width()), int(item.height()), GraphAxes::BackgroundFormat);
    QPainter painter(&image);
    item.renderBackground(&painter);
    painter.end();
    return image;
}

// What the item's own paint() shows, in the scene graph's premultiplied format.
template <class Item> QImage paintItem(Item &item)
{
    QImage image = transparentImage(int(item.width()), int(item.height()), GraphAxes::BackgroundFormat);
    QPainter painter(&image);
    item.paint(&painter);
    painter.end();
    return image;
}

inline bool sameColour(QRgb pixel, const QColor &colour, int tolerance = 2)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
        && qAbs(qBlue(pixel) - colour.blue()) <= tolerance
        && qAbs(qAlpha(pixel) - colour.alpha()) <= tolerance;
}

inline int opaquePixelsIn(const QImage &image, const QRect &area)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
    return count;
}

// The pixel that contains a point given in item coordinates, not premultiplied whatever the format.
inline QRgb pixelAt(const QImage &image, double x, double y)
{
    return image.pixelColor(int(std::floor(x)), int(std::floor(y))).rgba();
}

inline QRgb pixelAt(const QImage &image, const QPointF &p)
{
    return pixelAt(image, p.x(), p.y());
}

// True when some pixel of a short horizontal run around x at row y has the colour (antialiased lines
// that fall between pixel centres spread over two columns).
inline bool colourNear(const QImage &image, double x, double y, const QColor &rgb)
{
    for (int dx = -1; dx <= 1; ++dx) {
        const QRgb p = pixelAt(image, x + dx, y);
        if (qAlpha(p) > 0 && qRed(p) == rgb.red() && qGreen(p) == rgb.green() && qBlue(p) == rgb.blue())
            return true;
    }
    return false;
}
