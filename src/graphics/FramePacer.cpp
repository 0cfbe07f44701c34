/*
 * Gathers redraw requests per window and answers them together in beats at least one period apart.
 * A request without a window is answered on the spot; otherwise the window's FrameBeat holds it,
 * without duplicates, until schedule() beats at once or by timer. Each beat empties both lists,
 * then updates the items before it signals the pacers.
 */
#include "FramePacer.h"

#include <QQuickWindow>
#include <cmath>

namespace {

constexpr qint64 PeriodNanos = 1000000000LL / FramePacer::MaxFramesPerSecond;

} // namespace

// Never drawn, and skipped by the positioners it may sit in.
FramePacer::FramePacer(QQuickItem *parent)
    : QQuickItem(parent)
{
    setVisible(false);
}

void FramePacer::requestUpdate(QQuickItem *item)
{
    if (!item)
        return;
    if (!item->window()) {
        item->update();
        return;
    }
    FrameBeat::of(item->window())->add(item);
}

void FramePacer::request()
{
    if (!window()) {
        emit frame();
        return;
    }
    FrameBeat::of(window())->add(this);
}

FrameBeat::FrameBeat(QQuickWindow *window)
    : QObject(window)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameBeat::beat);
}

FrameBeat *FrameBeat::of(QQuickWindow *window)
{
    // The beat is a direct child of its window, which therefore also deletes it.
    if (auto *beat = window->findChild<FrameBeat *>(QString(), Qt::FindDirectChildrenOnly))
        return beat;
    return new FrameBeat(window);
}

void FrameBeat::add(QQuickItem *item)
{
    if (!m_items.contains(item))
        m_items.append(item);
    schedule();
}

void FrameBeat::add(FramePacer *pacer)
{
    if (!m_pacers.contains(pacer))
        m_pacers.append(pacer);
    schedule();
}

void FrameBeat::schedule()
{
    if (m_timer.isActive())
        return;
    // Before the first beat a full period counts as elapsed, so that one runs at once. With 4 ms
    // elapsed, 12.67 ms remain and the timer gets 13.
    const qint64 since = m_sinceBeat.isValid() ? m_sinceBeat.nsecsElapsed() : PeriodNanos;
    if (since >= PeriodNanos) {
        beat();
        return;
    }
    // Rounded up: never sooner than a period after the last beat.
    m_timer.start(int(std::ceil(double(PeriodNanos - since) / 1e6)));
}

void FrameBeat::beat()
{
    // Restarted before delivery, so a request from a handler waits for the timer instead of
    // re-entering beat().
    m_sinceBeat.start();
    // Taken first: a frame() handler may ask for the next beat.
    const QVector<QPointer<QQuickItem>> items = std::move(m_items);
    const QVector<QPointer<FramePacer>> pacers = std::move(m_pacers);
    m_items.clear();
    m_pacers.clear();
    for (const QPointer<QQuickItem> &item : items)
        if (item)
            item->update();
    for (const QPointer<FramePacer> &pacer : pacers)
        if (pacer)
            emit pacer->frame();
}
