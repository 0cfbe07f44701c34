#pragma once

// The native base of the Globals document: what every document names through Globals without
// copying a number, the severities of a transient message (Globals.Success ...).

#include <QQuickItem>

class Switchboard : public QQuickItem {
    Q_OBJECT

public:
    // How a transient message reads: a success closes itself, a failure stays until dismissed.
    enum Severity {
        Failure = -1,
        Neutral = 0,
        Success = 1,
    };
    Q_ENUM(Severity)

    using QQuickItem::QQuickItem;
};
