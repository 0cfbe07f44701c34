/*
 * Keeps up to three saved records in memory as optionals and mirrors them to one JSON file.
 * Loading checks the format name and version, decodes each section into a local, and replaces the
 * records in memory only after every section present has passed. Each save or erase changes its
 * record first, then rewrites the whole file from all three, so a change to one carries the others
 * along. Loading therefore has to come before the first save, or the other records in the file
 * would be lost. With an empty path, loading and writing succeed without touching a file.
 */
#include "StateStore.h"

#include "SafeSave.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>

namespace {

const char *const FormatName = "vantrel-virtual-logger-state";
constexpr int FormatVersion = 1;

template <size_t N> QJsonArray toJson(const std::array<uint16_t, N> &values)
{
    QJsonArray a;
    for (uint16_t v : values)
        a.append(int(v));
    return a;
}

// Each 32-byte value becomes one string of 64 hex digits, first byte first: 0x0A, 0xFF, ... starts
// "0aff".
template <size_t N> QJsonArray toJson(const std::array<StateStore::Value256, N> &values)
{
    QJsonArray a;
    for (const auto &v : values)
        a.append(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v.data()), 32).toHex()));
    return a;
}

QString hex(const uint8_t *data, size_t n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), int(n)).toHex());
}

// Accepts only a string of exactly 2 * n hex digits, 64 for a 32-byte value, and leaves `out`
// untouched when it refuses.
bool fromHex(const QJsonValue &v, uint8_t *out, size_t n)
{
    if (!v.isString())
        return false;
    const QByteArray text = v.toString().toLatin1();
    if (size_t(text.size()) != 2 * n)
        return false;
    // QByteArray::fromHex skips characters that are not hex digits, so without this check a bad
    // one would yield fewer than n bytes and leave the tail of `out` unset.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(text);
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
}

// Fails unless the array has exactly N entries. A bad entry midway leaves the earlier ones already
// written to `out`, so load() decodes into a temporary.
template <size_t N> bool fromJson(const QJsonValue &v, std::array<uint16_t, N> &out)
{
    const QJsonArray a = v.toArray();
    if (!v.isArray() || size_t(a.size()) != N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        const QJsonValue e = a.at(int(i));
        // A non-number turns into -1. The range test comes before the int cast, which would be
        // undefined for a huge value; the last test refuses fractions: 12.5 casts to 12 and
        // differs. 65535 passes, 65536 does not.
        const double d = e.toDouble(-1);
        if (!e.isDouble() || d < 0 || d > 65535 || d != double(int(d)))
            return false;
        out[i] = uint16_t(d);
    }
    return true;
}

template <size_t N> bool fromJson(const QJsonValue &v, std::array<StateStore::Value256, N> &out)
{
    const QJsonArray a = v.toArray();
    if (!v.isArray() || size_t(a.size()) != N)
        return false;
    for (size_t i = 0; i < N; ++i)
        if (!fromHex(a.at(int(i)), out[i].data(), 32))
            return false;
    return true;
}

} // namespace

StateStore::StateStore(QString path)
    : m_path(std::move(path))
{
}

bool StateStore::load(QString *error)
{
    if (m_path.isEmpty() || !QFile::exists(m_path))
        return true;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_path, f.errorString());
        return false;
    }
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    // A failed parse yields a null document, which is not an object either, so one test covers
    // broken JSON and a top-level array.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a state file (%2)").arg(m_path, parseError.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.value("format").toString() != QLatin1String(FormatName)
        || o.value("version").toInt() != FormatVersion) {
        *error = QStringLiteral("%1 is not a version %2 state file").arg(m_path).arg(FormatVersion);
        return false;
    }
    std::optional<Persistents> persistents;
    std::optional<Permanents> permanents;
    std::optional<AlgorithmBlock::Bytes> algorithm;
    // An absent section is valid and leaves its optional empty. A section of the wrong type
    // becomes an empty object, whose missing arrays then fail in fromJson.
    if (o.contains("persistents")) {
        const QJsonObject p = o.value("persistents").toObject();
        Persistents v;
        if (!fromJson(p.value("values16"), v.values16) || !fromJson(p.value("values256"), v.values256)) {
            *error = QStringLiteral("%1: the saved persistents are damaged").arg(m_path);
            return false;
        }
        persistents = v;
    }
    if (o.contains("permanents")) {
        const QJsonObject p = o.value("permanents").toObject();
        Permanents v;
        if (!fromJson(p.value("values16"), v.values16) || !fromJson(p.value("values256"), v.values256)) {
            *error = QStringLiteral("%1: the saved permanents are damaged").arg(m_path);
            return false;
        }
        permanents = v;
    }
    if (o.contains("algorithmParameters")) {
        AlgorithmBlock::Bytes b;
        if (!fromHex(o.value("algorithmParameters"), b.data(), b.size())) {
            *error = QStringLiteral("%1: the saved algorithm parameters are damaged").arg(m_path);
            return false;
        }
        algorithm = b;
    }
    // Nothing can fail from here on. A section absent from the file clears the record held in
    // memory.
    m_persistents = persistents;
    m_permanents = permanents;
    m_algorithm = algorithm;
    return true;
}

bool StateStore::write(QString *error)
{
    if (m_path.isEmpty())
        return true;
    QJsonObject o;
    o.insert("format", QLatin1String(FormatName));
    o.insert("version", FormatVersion);
    // An empty optional writes no key, which load() reads back as nothing saved; an array of zeros
    // would come back as a saved record.
    if (m_persistents)
        o.insert("persistents",
            QJsonObject {{"values16", toJson(m_persistents->values16)},
                {"values256", toJson(m_persistents->values256)}});
    if (m_permanents)
        o.insert("permanents",
            QJsonObject {{"values16", toJson(m_permanents->values16)},
                {"values256", toJson(m_permanents->values256)}});
    if (m_algorithm)
        o.insert("algorithmParameters", hex(m_algorithm->data(), m_algorithm->size()));
    SafeSave f(m_path);
    if (!f.open()) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString());
        return false;
    }
    f.write(QJsonDocument(o).toJson());
    if (!f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString());
        return false;
    }
    return true;
}

bool StateStore::savePersistents(const Persistents &p, QString *error)
{
    m_persistents = p;
    return write(error);
}

bool StateStore::erasePersistents(QString *error)
{
    // With the record gone, write() omits its section, so the erase still holds after the next
    // load.
    m_persistents.reset();
    return write(error);
}

bool StateStore::savePermanents(const Permanents &p, QString *error)
{
    m_permanents = p;
    return write(error);
}

bool StateStore::saveAlgorithmBlock(const AlgorithmBlock::Bytes &block, QString *error)
{
    m_algorithm = block;
    return write(error);
}
