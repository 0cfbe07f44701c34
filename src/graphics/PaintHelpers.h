#pragma once

#include <QMetaObject>
#include <QPainter>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QThread>

namespace PaintHelpers {

// Draws one line of text anchored at a point: the alignment says which side of the text touches
// the point. No box, no clipping.
inline void drawTextAt(QPainter *painter, const QPointF &point, int alignment, const QString &text)
{
    painter->drawText(QRectF(point, QSizeF(0, 0)), alignment | Qt::TextDontClip | Qt::TextSingleLine, text);
}

// Schedules a repaint from paint(), which the scene graph may call on its render thread.
inline void scheduleUpdate(QQuickItem *item)
{
    if (QThread::currentThread() == item->thread())
        item->update();
    else
        QMetaObject::invokeMethod(item, &QQuickItem::update, Qt::QueuedConnection);
}

} // namespace PaintHelpers
