#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVector>

// Frames for the live views, at most MaxFramesPerSecond per window: samples arrive at 400 a second,
// and drawing each of them would only cost a core. Every request made within one frame period is
// answered together by one frame: the items asked for are updated, the pacers asked for emit
// frame(), at once when the window's last paced frame is a period old, else when it will be. No
// request, no frame: nothing is drawn while nothing changes.
//
// In QML, a FramePacer item (invisible) turns many changes into at most one frame() per period:
//   FramePacer { id: pacer; onFrame: shown = source.value }  ...  onChanged: pacer.request()
class FramePacer : public QQuickItem {
    Q_OBJECT

public:
    static constexpr int MaxFramesPerSecond = 60;

    explicit FramePacer(QQuickItem *parent = nullptr);

    // An update() of the item within the frame period (at once without a window).
    static void requestUpdate(QQuickItem *item);

public slots:
    // A frame() within the frame period (at once without a window).
    void request();

signals:
    void frame();

private:
    friend class FrameBeat;
};

// One window's beat: the time of its last paced frame and what waits for the next one.
class FrameBeat : public QObject {
    Q_OBJECT

public:
    static FrameBeat *of(QQuickWindow *window);
    void add(QQuickItem *item);
    void add(FramePacer *pacer);

private:
    explicit FrameBeat(QQuickWindow *window);
    void schedule();
    void beat();

    QElapsedTimer m_sinceBeat;
    QTimer m_timer;
    QVector<QPointer<QQuickItem>> m_items;
    QVector<QPointer<FramePacer>> m_pacers;
};
