/*
 * Keeps an editable copy of the logger's persistent variables beside the values the link last
 * read, and sends the differences as one commit. Rows are built once from a fixed table; the
 * link's change signals run followLogger(), which refreshes the logger's values and decides which
 * edits survive. commit() collects the ids of its requests in m_pending, onPacketFinished() takes
 * them out as they are answered or lost, and the last one leads to endCommit(). A non-empty
 * m_pending is what marks a commit as running, and m_keepEdits protects the edits after one that
 * failed.
 */
#include "LoggerVariables.h"

#include "Uint256.h"

#include <QMetaEnum>

using Network::PersistentName16;
using Network::PersistentName256;
using Network::uint256_t;

namespace {

// name is spelled as the enumerator is, since the constructor looks persistents up by it; label is
// only shown.
struct Variable {
    const char *name;
    const char *label;
};

// What the variables screen calls each variable, for its rows and for messages about them; the
// rows are the persistents, in the screen's order.
constexpr Variable Persistents[] = {
    {"DeviceName_UserString", "Device Name"},
    {"DeviceName_JobNameString", "Job Name"},
    {"Network_Keepalive_Seconds", "Network and LED Keepalive (seconds)"},
    {"FlashLogging_Enable", "Log Magnetic Field Counts to Flash"},
    {"FlashLogging_CommitMinutes", "Flash Log Commit Interval (minutes)"},
    {"PulseOutput_Enable", "Pulse Out"},
    {"PulseOutput_PulseMicros10", "Output Pulse Duration (ms)"},
    {"PulseOutput_MinimumGapMicros10", "Output Pulse Minimum Gap (ms)"},
    {"PulseOutput_Divider", "Output Pulse Divider"},
    {"PulseOutput_BufferCount", "Max Pulses Queued"},
    {"Algorithm", "Algorithm"},
};
// These have labels for messages but no rows, so a refused temporary is reported through message()
// and does not join m_refused.
constexpr Variable Temporaries[] = {
    {"LedMode_Green", "Orange LED Indicator"},
    {"LedMode_Orange", "Red LED Indicator"},
    {"RawXyzOutput_Enable", "Enable Magnetometer Output via Serial"},
    {"RawXyzOutput_ForceHz", "Force Magnetometer Hz"},
    {"DebugKillBits", "DebugKillbits"},
};

// A list shorter than the index, as when nothing has been read yet, gives an empty text instead of
// an access out of range.
QString textOf(const QVariantList &list, int index)
{
    return index < list.size() ? list[index].value<uint256_t>().toText() : QString();
}

} // namespace

LoggerVariables::LoggerVariables(QObject *parent)
    : QAbstractListModel(parent)
{
    const QMetaEnum names16 = QMetaEnum::fromType<PersistentName16>();
    const QMetaEnum names256 = QMetaEnum::fromType<PersistentName256>();
    for (const Variable &v : Persistents) {
        Row row;
        row.name = QString::fromLatin1(v.name);
        bool ok = false;
        // The 256-bit names are tried first: a name found there makes a text row, and any other
        // must be a 16-bit name. The assertion stops a debug build on a table name that neither
        // enumeration has.
        int index = names256.keyToValue(v.name, &ok);
        row.text = ok;
        if (!ok)
            index = names16.keyToValue(v.name, &ok);
        Q_ASSERT(ok);
        row.index = uint16_t(index);
        // The type of this first value matters: sameValue() compares as text when either side
        // holds a string.
        row.logger = row.text ? QVariant(QString()) : QVariant(0);
        row.edited = row.logger;
        m_rows << row;
    }
}

QStringList LoggerVariables::names()
{
    QStringList list;
    for (const Variable &v : Persistents)
        list << QString::fromLatin1(v.name);
    return list;
}

QString LoggerVariables::labelOf(const QString &name)
{
    for (const auto *table : {std::begin(Persistents), std::begin(Temporaries)}) {
        // Both arrays decay to the same pointer type, which carries no length, so the end is
        // picked by the table's start.
        const Variable *end = table == std::begin(Persistents) ? std::end(Persistents) : std::end(Temporaries);
        for (const Variable *v = table; v != end; ++v) {
            if (name == QLatin1String(v->name))
                return QString::fromLatin1(v->label);
        }
    }
    // An unlisted name serves as its own label, so a message can still name the variable.
    return name;
}

QString LoggerVariables::refusedMessage(const QString &name, int error)
{
    return QStringLiteral("Logger refused %1 (error %2)").arg(labelOf(name)).arg(error);
}

QString LoggerVariables::fitText(const QString &text)
{
    return uint256_t::fitText(text);
}

int LoggerVariables::textSize(const QString &text)
{
    return uint256_t::textSize(text);
}

void LoggerVariables::setFirmware(VantrelFirmware *firmware)
{
    if (firmware == m_firmware)
        return;
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_connections.clear();
    // The ids waited for belong to the old link, whose signals are now disconnected, so the commit
    // has to end here as not reached. That sets m_keepEdits, which is why it is cleared again
    // further down.
    if (!m_pending.isEmpty())
        endCommit(false);
    m_firmware = firmware;
    if (firmware) {
        m_connections << connect(firmware, &VantrelFirmware::persistents16Changed, this, &LoggerVariables::followLogger);
        m_connections << connect(firmware, &VantrelFirmware::persistents256Changed, this, &LoggerVariables::followLogger);
        m_connections << connect(firmware, &VantrelFirmware::packetFinished, this, &LoggerVariables::onPacketFinished);
        m_connections << connect(firmware, &VantrelFirmware::writeRefused, this, [this](const QString &name, uint16_t error) {
            // Only a refusal during a commit and for a row is listed, once per name; the message
            // goes out for a refusal at other times too.
            if (!m_pending.isEmpty() && rowOf(name) >= 0 && !m_refused.contains(name))
                m_refused << name;
            emit message(-1, refusedMessage(name, error));
        });
    }
    emit firmwareChanged();
    // A new logger: every row shows its values, whatever was edited before.
    m_keepEdits = false;
    for (Row &row : m_rows) {
        row.logger = readLogger(row);
        row.edited = row.logger;
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    emit editsReset();
    emit editedChanged();
}

int LoggerVariables::rowOf(const QString &name) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].name == name)
            return i;
    }
    return -1;
}

// A value the link has not read gives empty text or 0, in the row's own type, so rows stay
// comparable without a link.
QVariant LoggerVariables::readLogger(const Row &row) const
{
    if (!m_firmware)
        return row.text ? QVariant(QString()) : QVariant(0);
    if (row.text)
        return textOf(m_firmware->persistents256(), row.index);
    const QVariantList list = m_firmware->persistents16();
    return row.index < list.size() ? QVariant(int(list[row.index].toUInt())) : QVariant(0);
}

bool LoggerVariables::sameValue(const QVariant &a, const QVariant &b)
{
    if (a.type() == QVariant::String || b.type() == QVariant::String)
        return a.toString() == b.toString();
    return a.toInt() == b.toInt();
}

void LoggerVariables::followLogger()
{
    // The rows show what the logger holds, except the edits of a commit on its way or of one that
    // did not reach the logger, and edits while the link is down (its model is cleared, then read
    // again): those wait to be committed.
    const bool keepEdits = m_keepEdits || !m_pending.isEmpty() || !m_firmware
        || m_firmware->connectionState() != VantrelFirmware::ConnectionState_Ready;
    bool editsMoved = false;
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const QVariant fresh = readLogger(row);
        const bool edited = !sameValue(row.edited, row.logger);
        // With logger 5 and edited 7, a fresh 6 gives logger 6 and edited 7 when edits are kept,
        // and 6 for both when they are not. An unedited row takes the fresh value in either case.
        // The edited flag needs the old row.logger, so it is worked out before that is replaced
        // below.
        const bool moved = !(keepEdits && edited) && !sameValue(row.edited, fresh);
        if (moved) {
            row.edited = fresh;
            editsMoved = true;
        }
        // moved is tested as well because a refused write leaves the logger's value as it was
        // while the edit falls back to it, and the view must still hear of that.
        if (moved || !sameValue(fresh, row.logger)) {
            row.logger = fresh;
            emit dataChanged(index(i), index(i));
        }
    }
    // Sent once after the loop, so a screen that reloads its controls finds all rows settled.
    if (editsMoved)
        emit editsReset();
    emit editedChanged();
}

bool LoggerVariables::anyChanged() const
{
    for (const Row &row : m_rows) {
        if (!sameValue(row.edited, row.logger))
            return true;
    }
    return false;
}

QVariantMap LoggerVariables::changedMap() const
{
    QVariantMap map;
    for (const Row &row : m_rows)
        map.insert(row.name, !sameValue(row.edited, row.logger));
    return map;
}

// The list is flat: a valid parent is a row, and rows have no children.
int LoggerVariables::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LoggerVariables::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows[index.row()];
    switch (role) {
    case NameRole:
        return row.name;
    case Qt::DisplayRole:
    case LabelRole:
        return labelOf(row.name);
    case LoggerValueRole:
        return row.logger;
    case EditedValueRole:
        return row.edited;
    case ChangedRole:
        return !sameValue(row.edited, row.logger);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> LoggerVariables::roleNames() const
{
    return {{NameRole, "name"}, {LabelRole, "label"}, {LoggerValueRole, "loggerValue"},
        {EditedValueRole, "editedValue"}, {ChangedRole, "changed"}};
}

QVariant LoggerVariables::loggerValue(const QString &name) const
{
    const int i = rowOf(name);
    return i < 0 ? QVariant() : m_rows[i].logger;
}

QVariant LoggerVariables::edited(const QString &name) const
{
    const int i = rowOf(name);
    return i < 0 ? QVariant() : m_rows[i].edited;
}

bool LoggerVariables::isChanged(const QString &name) const
{
    const int i = rowOf(name);
    return i >= 0 && !sameValue(m_rows[i].edited, m_rows[i].logger);
}

bool LoggerVariables::setEdited(const QString &name, const QVariant &value)
{
    const int i = rowOf(name);
    if (i < 0)
        return false;
    Row &row = m_rows[i];
    QVariant next;
    if (row.text) {
        // The row holds the cut text, so what the screen shows and what commit() compares and
        // sends are the same.
        next = fitText(value.toString());
    } else {
        bool ok = false;
        const uint number = value.toUInt(&ok);
        // The logger's value is 16 bits wide: 65535 is taken, 65536 is refused, and text that is
        // no number fails the conversion. A refused value leaves the row as it was.
        if (!ok || number > 0xFFFF)
            return false;
        next = int(number);
    }
    // Setting the value already held emits nothing, so a control that writes back what it was just
    // given does not start a round of signals.
    if (sameValue(next, row.edited) && next.type() == row.edited.type())
        return true;
    row.edited = next;
    emit dataChanged(index(i), index(i));
    emit editedChanged();
    return true;
}

void LoggerVariables::revert()
{
    m_keepEdits = false;
    for (Row &row : m_rows)
        row.edited = row.logger;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    emit editsReset();
    emit editedChanged();
}

bool LoggerVariables::commit()
{
    // One commit at a time: m_pending, m_reached and m_refused describe a single one, and a second
    // would mix its answers in.
    if (!m_pending.isEmpty())
        return false;
    m_reached = true;
    m_refused.clear();
    VantrelFirmware *f = m_firmware;
    if (!f || f->connectionState() != VantrelFirmware::ConnectionState_Ready) {
        // The edits must outlast the reconnection: once the link is ready again, followLogger()
        // would otherwise replace them with the logger's values.
        m_keepEdits = true;
        emit message(-1, QStringLiteral("Commit did not reach the logger"));
        emit commitFinished(false, {});
        return false;
    }
    QList<uint16_t> ids;
    QList<const Row *> written;
    // The names first, then the 16-bit values in name order, then the save; each written variable
    // is read back so that the rows show what the logger kept.
    for (const bool text : {true, false}) {
        QList<const Row *> rows;
        for (const Row &row : m_rows) {
            if (row.text == text && !sameValue(row.edited, row.logger))
                rows << &row;
        }
        // Rows stand in the screen's order, so each group is sorted by its enumerator's value
        // before it is sent.
        std::sort(rows.begin(), rows.end(), [](const Row *a, const Row *b) { return a->index < b->index; });
        for (const Row *row : rows) {
            ids << (text ? f->sendWritePersistent256(PersistentName256(row->index), uint256_t::fromText(row->edited.toString()))
                         : f->sendWritePersistent16(PersistentName16(row->index), uint16_t(row->edited.toUInt())));
            written << row;
        }
    }
    // The save goes after the writes and before the reads, and is sent even when no row differs.
    ids << f->sendSavePersistents();
    for (const Row *row : written)
        ids << (row->text ? f->sendReadPersistent256(PersistentName256(row->index))
                          : f->sendReadPersistent16(PersistentName16(row->index)));
    // An id of 0 means the request was not sent. Two changed rows make five requests: two writes,
    // the save and two reads. If one of them gets 0, the other four are still waited for, but the
    // commit can only end as not reached.
    for (const uint16_t id : ids) {
        if (id == 0)
            m_reached = false;
        else
            m_pending.insert(id);
    }
    // With nothing sent, no answer will come to end the commit, so it is ended here.
    if (m_pending.isEmpty()) {
        endCommit(false);
        return false;
    }
    emit committingChanged();
    return true;
}

void LoggerVariables::onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome)
{
    // An id that is not in the set belongs to a request made elsewhere on the link and is ignored.
    if (!m_pending.remove(requestId))
        return;
    // Any other outcome counts as answered. One lost request marks the whole commit, and the flag
    // stays false through later answers.
    if (outcome == VantrelFirmware::PacketOutcome_Expired || outcome == VantrelFirmware::PacketOutcome_Cancelled)
        m_reached = false;
    if (m_pending.isEmpty())
        endCommit(m_reached);
}

void LoggerVariables::endCommit(bool reached)
{
    // Both this and m_keepEdits are settled before followLogger(), which keeps edits while either
    // is set: with logger 5 and a refused 7, the row must fall back to 5.
    m_pending.clear();
    m_keepEdits = !reached;
    if (reached) {
        // Every row shows what the logger kept: the new values, or the old one of a refused write.
        followLogger();
    } else {
        emit message(-1, QStringLiteral("Commit did not reach the logger"));
    }
    emit committingChanged();
    emit commitFinished(reached, m_refused);
}
