/*
 * Forwards phase and reset to whichever decider the subclass supplies, and announces the pulse
 * count only when the value really changes.
 */
#include "WrappedDecider.h"

WrappedDecider::WrappedDecider(QObject *parent)
    : QObject(parent)
{
}

WrappedDecider::~WrappedDecider() = default;

float WrappedDecider::angleRadians() const
{
    return decider()->angle();
}

void WrappedDecider::setPulseCount(int pulseCount)
{
    if (pulseCount == m_pulseCount)
        return;
    m_pulseCount = pulseCount;
    emit pulseCountChanged();
}

void WrappedDecider::reset()
{
    decider()->reset();
}
