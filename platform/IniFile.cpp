#include "IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace {

// The programs' earlier settings files are windows-1251. Every byte of it but 0x98 is a
// character; that one, should it occur, becomes U+FFFD.
QString fromWindows1251(const QByteArray &data)
{
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(data);
    QByteArray out(data.size() * 3 + 3, '\0');
    char *in = const_cast<char *>(data.constData());
    std::size_t inLeft = std::size_t(data.size());
    char *to = out.data();
    std::size_t toLeft = std::size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != std::size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        for (const char c : {'\xEF', '\xBF', '\xBD'})
            *to++ = c;
        toLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.truncate(to - out.data());
    return QString::fromUtf8(out);
}

// UTF-8 when the bytes are valid UTF-8, otherwise windows-1251.
QString decodeSettings(const QByteArray &data)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    return utf8.hasError() ? fromWindows1251(data) : text;
}

// A name that would break the file's lines or read as a section, a comment or nothing.
bool validName(const QString &name)
{
    const QString t = name.trimmed();
    return !name.contains(u'\n') && !name.contains(u'\r')
        && !(t.startsWith(u'[') || t.startsWith(u';') || t.startsWith(u'#'));
}

} // namespace

// The file is kept as its lines, so comments, blank lines and the order of keys survive
// a write; lookups fold letter case.
struct IniFile::Document {
    QString path;
    QStringList lines;
    QDateTime stamp;
    qint64 size = -1;
    bool loaded = false;
    int batches = 0;    // open IniFile::Batch objects
    bool unsaved = false; // written in a batch, not yet on disk

    static bool isSection(const QString &line, QString *name)
    {
        const QString t = line.trimmed();
        if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
            return false;
        if (name)
            *name = t.mid(1, t.size() - 2).trimmed();
        return true;
    }

    // The value is everything after the first "=", blanks included: values such as SQL
    // texts are kept exactly as they were written.
    static bool isEntry(const QString &line, QString *key, QString *value)
    {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || t.startsWith(u'['))
            return false;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed().isEmpty())
            return false;
        if (key)
            *key = line.left(eq).trimmed();
        if (value)
            *value = line.mid(eq + 1);
        return true;
    }

    void refresh()
    {
        QFileInfo fi(path);
        const bool exists = fi.exists();
        const QDateTime st = exists ? fi.lastModified() : QDateTime();
        const qint64 sz = exists ? fi.size() : -1;
        // What a batch holds back is newer than the file.
        if (unsaved || (loaded && st == stamp && sz == size))
            return;
        lines.clear();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray data = f.readAll();
            if (data.startsWith("\xEF\xBB\xBF"))
                data.remove(0, 3);
            lines = decodeSettings(data).split(u'\n');
            for (QString &l : lines)
                if (l.endsWith(u'\r'))
                    l.chop(1);
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        }
        stamp = st;
        size = sz;
        loaded = true;
    }

    // A change: to disk now, or when the open batches end.
    bool changed()
    {
        if (batches > 0) {
            unsaved = true;
            return true;
        }
        return save();
    }

    bool save()
    {
        unsaved = false;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray out;
        for (const QString &l : lines) {
            out += l.toUtf8();
            out += '\n';
        }
        f.write(out);
        if (!f.commit())
            return false;
        QFileInfo fi(path);
        stamp = fi.lastModified();
        size = fi.size();
        return true;
    }

    // Index range [begin, end) of the section's body; begin = -1 when absent.
    std::pair<int, int> sectionRange(const QString &section) const
    {
        int begin = -1;
        for (int i = 0; i < lines.size(); ++i) {
            QString name;
            if (!isSection(lines[i], &name))
                continue;
            if (begin >= 0)
                return {begin, i};
            if (name.compare(section, Qt::CaseInsensitive) == 0)
                begin = i + 1;
        }
        return {begin, int(lines.size())};
    }

    int entryLine(const QString &section, const QString &key, std::pair<int, int> *range = nullptr) const
    {
        const auto r = sectionRange(section);
        if (range)
            *range = r;
        if (r.first < 0)
            return -1;
        for (int i = r.first; i < r.second; ++i) {
            QString k;
            if (isEntry(lines[i], &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

namespace {
std::mutex registryMutex;
QHash<QString, std::weak_ptr<IniFile::Document>> &registry()
{
    static QHash<QString, std::weak_ptr<IniFile::Document>> r;
    return r;
}
} // namespace

IniFile::IniFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath())
{
    std::lock_guard lock(registryMutex);
    auto &reg = registry();
    m_doc = reg.value(m_path).lock();
    if (!m_doc) {
        m_doc = std::make_shared<Document>();
        m_doc->path = m_path;
        reg.insert(m_path, m_doc);
    }
}

IniFile::~IniFile()
{
    std::lock_guard lock(registryMutex);
    if (m_doc.use_count() == 1)
        registry().remove(m_path);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    m_doc->refresh();
    const int i = m_doc->entryLine(section, key);
    if (i < 0)
        return def;
    QString value;
    Document::isEntry(m_doc->lines[i], nullptr, &value);
    return value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    const QString s = readString(section, key);
    const int v = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toInt(&ok, 16)
                                                                       : s.toInt(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (!validName(section) || !validName(key))
        return false;
    m_doc->refresh();
    // A line break inside a value would start a new line of the file.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString line = key + u'=' + v;
    std::pair<int, int> range;
    const int i = m_doc->entryLine(section, key, &range);
    if (i >= 0) {
        if (m_doc->lines[i] == line)
            return true;
        m_doc->lines[i] = line;
    } else if (range.first >= 0) {
        int at = range.second;
        while (at > range.first && m_doc->lines[at - 1].trimmed().isEmpty())
            --at;
        m_doc->lines.insert(at, line);
    } else {
        if (!m_doc->lines.isEmpty() && !m_doc->lines.last().trimmed().isEmpty())
            m_doc->lines.append(QString());
        m_doc->lines.append(u'[' + section + u']');
        m_doc->lines.append(line);
    }
    return m_doc->changed();
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString &section) const
{
    m_doc->refresh();
    return m_doc->sectionRange(section).first >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    m_doc->refresh();
    return m_doc->entryLine(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    m_doc->refresh();
    QStringList out;
    for (const QString &l : m_doc->lines) {
        QString name;
        if (Document::isSection(l, &name))
            out.append(name);
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    m_doc->refresh();
    QStringList out;
    const auto r = m_doc->sectionRange(section);
    for (int i = std::max(r.first, 0); r.first >= 0 && i < r.second; ++i) {
        QString k;
        if (Document::isEntry(m_doc->lines[i], &k, nullptr))
            out.append(k);
    }
    return out;
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    if (!validName(section) || !validName(key))
        return false;
    m_doc->refresh();
    const int i = m_doc->entryLine(section, key);
    if (i < 0)
        return true;
    m_doc->lines.removeAt(i);
    return m_doc->changed();
}

bool IniFile::eraseSection(const QString &section)
{
    if (!validName(section))
        return false;
    m_doc->refresh();
    const auto r = m_doc->sectionRange(section);
    if (r.first < 0)
        return true;
    m_doc->lines.remove(r.first - 1, r.second - r.first + 1);
    return m_doc->changed();
}

IniFile::Batch::Batch(const IniFile &file) : m_doc(file.m_doc)
{
    ++m_doc->batches;
}

IniFile::Batch::~Batch()
{
    if (--m_doc->batches == 0 && m_doc->unsaved)
        m_doc->save();
}
