#pragma once

// The logger's persistent variables as the variables screen and `vantrel device set` edit them: one
// row per variable with its label, the logger's value, the edited value and whether they differ.
// commit() writes what differs in the order the logger needs (the names, then the 16-bit values,
// then the save), reads each written variable back, and reports a refused write or a commit that
// did not reach the logger (whose edits are then kept).
//
//   idle -setEdited()-> edited rows -commit()-> committing -(all answered)-> idle, rows follow the
//   logger -(a request lost)-> idle, "Commit did not reach the logger", edits kept
// When the logger's values change the rows follow them, except the edits of a commit on its way or
// of one that did not reach the logger.

#include "VantrelFirmware.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

class LoggerVariables : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(VantrelFirmware *firmware READ firmware WRITE setFirmware NOTIFY firmwareChanged)
    Q_PROPERTY(bool anyChanged READ anyChanged NOTIFY editedChanged)
    // name -> whether the edited value differs from the logger's.
    Q_PROPERTY(QVariantMap changed READ changedMap NOTIFY editedChanged)
    Q_PROPERTY(bool committing READ committing NOTIFY committingChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, LabelRole, LoggerValueRole, EditedValueRole, ChangedRole };

    explicit LoggerVariables(QObject *parent = nullptr);

    VantrelFirmware *firmware() const { return m_firmware; }
    bool anyChanged() const;
    QVariantMap changedMap() const;
    bool committing() const { return !m_pending.isEmpty(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // By the variable's enumerator name (DeviceName_UserString, PulseOutput_Divider, ...): text for
    // the two names, a number otherwise. Invalid for a name that is no row.
    Q_INVOKABLE QVariant loggerValue(const QString &name) const;
    Q_INVOKABLE QVariant edited(const QString &name) const;
    Q_INVOKABLE bool isChanged(const QString &name) const;
    // False for an unknown name or a value that does not convert; text is cut to what the logger
    // holds (fitText).
    Q_INVOKABLE bool setEdited(const QString &name, const QVariant &value);
    // Every row back to the logger's value.
    Q_INVOKABLE void revert();
    // Writes the edited rows that differ, then asks the logger to save. False when nothing could
    // be sent (the failure is reported as for a lost commit).
    Q_INVOKABLE bool commit();

    // The rows' names, in the screen's order.
    Q_INVOKABLE static QStringList names();
    Q_INVOKABLE static QString labelOf(const QString &name);
    Q_INVOKABLE static QString refusedMessage(const QString &name, int error);
    // Text as the logger holds it: the whole characters that fit in its 32 bytes of UTF-8.
    Q_INVOKABLE static QString fitText(const QString &text);
    Q_INVOKABLE static int textSize(const QString &text);

public slots:
    void setFirmware(VantrelFirmware *firmware);

signals:
    void firmwareChanged();
    void editedChanged();
    // The model replaced edited values itself (the logger's values changed, or revert()): the
    // screen puts them into its controls.
    void editsReset();
    void committingChanged();
    // reached: every request was answered; refused: the names the logger refused.
    void commitFinished(bool reached, const QStringList &refused);
    // For the program's message line: a refused write, a commit that did not reach the logger.
    void message(int positivity, const QString &text);

private:
    struct Row {
        QString name;
        bool text = false;
        uint16_t index = 0;
        QVariant logger;
        QVariant edited;
    };
    int rowOf(const QString &name) const;
    QVariant readLogger(const Row &row) const;
    static bool sameValue(const QVariant &a, const QVariant &b);
    void followLogger();
    void onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome);
    void endCommit(bool reached);

    QPointer<VantrelFirmware> m_firmware;
    QList<QMetaObject::Connection> m_connections;
    QList<Row> m_rows;
    QSet<uint16_t> m_pending;
    bool m_reached = true;
    // A commit did not reach the logger: its edits outlive the logger's changes until committed.
    bool m_keepEdits = false;
    QStringList m_refused;
};
