#pragma once

// Turns the angle of successive samples around the loop's centre into revolutions.
// A revolution is a crossing of the half-turn line (±π) in the locked direction; the first
// crossing the other way only reverses the lock. Sign changes near 0 are not crossings.
class RevolutionTracker {
public:
    // Stores the new angle (−π to π); true when it completes a revolution.
    bool update(float angle);
    void reset();

    // The most recent angle.
    float previousAngle() const { return m_previous; }
    // True while revolutions are crossings into negative angles (the angle increasing).
    bool directionNegative() const { return m_directionNegative; }

private:
    bool m_directionNegative = true;
    float m_previous = 0.0f;
};
