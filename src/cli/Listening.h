#pragma once

// Signal connections for the length of one wait. A command listens to what a long step reports
// (progress, the end and its outcome) while DeviceConnection waits for the step to end; the
// connections go when this goes out of scope, or at stop(), so that no later signal reaches a
// lambda whose captures are gone.

#include <QMetaObject>
#include <QObject>

#include <utility>
#include <vector>

namespace Cli {

class Listening {
public:
    Listening() = default;
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;
    ~Listening() { stop(); }

    template <typename Sender, typename Signal, typename Slot>
    void on(const Sender *sender, Signal signal, Slot &&slot)
    {
        m_connections.push_back(QObject::connect(sender, signal, std::forward<Slot>(slot)));
    }

    void stop()
    {
        for (const QMetaObject::Connection &c : m_connections)
            QObject::disconnect(c);
        m_connections.clear();
    }

private:
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace Cli
