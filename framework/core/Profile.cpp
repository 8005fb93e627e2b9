#include "framework/core/Profile.h"
#include "framework/core/CodePage.h"
#include "framework/core/KeptFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <climits>

#include <sys/stat.h>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// "[name]" (the closing bracket may be missing, as the platform allows).
bool parseSectionLine(const QString& line, QString& name)
{
    const QString text = trimBlanks(line);
    if (!text.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    name = trimBlanks(QStringView(text).mid(1, close < 0 ? -1 : close - 1));
    return true;
}

// "key=value", or a bare "key" (present with an empty value). Comment and blank lines are not
// keys. value keeps its blanks; the caller trims and unquotes it.
bool parseKeyLine(const QString& line, QString& key, QString& value)
{
    const QString text = trimBlanks(line);
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))
        || text.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) {
        key = text;
        value.clear();
    } else {
        key = trimBlanks(QStringView(text).left(eq));
        value = text.mid(eq + 1);
    }
    return !key.isEmpty();
}

QString cleanValue(const QString& raw)
{
    QString value = trimBlanks(raw);
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name as the index keeps it: each character case-folded as sameName folds it, so that
// two names are equal here exactly when sameName takes them for one. False for a name with
// characters outside the BMP, which sameName folds as pairs.
bool indexName(const QString& name, QString& folded)
{
    folded.resize(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isSurrogate())
            return false;
        folded[i] = c.toCaseFolded();
    }
    return true;
}

QString decodeProfileBytes(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeCp1251(bytes);
}

} // namespace

IniProfile::IniProfile(const QString& path)
    : m_path(path), m_encodedPath(QFile::encodeName(path))
{
}

IniProfile::~IniProfile()
{
    setWriteBehind(false);
}

void IniProfile::setPath(const QString& path)
{
    std::unique_lock lock(m_mutex);
    waitAllWrittenLocked(lock);   // each was made for the old path
    m_path = path;
    m_encodedPath = QFile::encodeName(path);
    m_loaded = false;
}

QString IniProfile::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

IniProfile::FileStamp IniProfile::stampLocked() const
{
    FileStamp stamp;
    struct stat status {};
    if (::stat(m_encodedPath.constData(), &status) == 0) {
        stamp.size = qint64(status.st_size);
        stamp.seconds = qint64(status.st_mtim.tv_sec);
        stamp.nanoseconds = qint64(status.st_mtim.tv_nsec);
    }
    return stamp;
}

void IniProfile::refreshLocked() const
{
    if (m_path.isEmpty()) {
        if (!m_loaded)
            ++m_revision;
        m_lines.clear();
        linesChangedLocked();
        m_loaded = true;
        m_loadedStamp = FileStamp();
        return;
    }
    // The lines hold writes the file is still to get: the file is older, not changed.
    if (m_loaded && pendingLocked())
        return;
    const FileStamp stamp = stampLocked();
    if (m_loaded && stamp == m_loadedStamp)
        return;
    ++m_revision;
    m_lines.clear();
    linesChangedLocked();
    m_crlf = false;
    m_loaded = true;
    m_loadedStamp = stamp;
    QFile file(m_path);
    if (stamp.size < 0 || !file.open(QIODevice::ReadOnly))
        return;
    const QString text = decodeProfileBytes(file.readAll());
    m_lines = text.split(QLatin1Char('\n'));
    for (QString& line : m_lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
            m_crlf = true;
        }
    }
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();   // the line end of the last line
}

void IniProfile::indexLocked() const
{
    m_index.clear();
    m_indexed = true;
    m_indexUsable = true;
    QString name;
    QString value;
    QString folded;
    QString sectionName;
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines[i];
        if (parseSectionLine(line, name)) {
            if (!indexName(name, sectionName)) {
                m_indexUsable = false;
                return;
            }
            SectionIndex& section = m_index[sectionName];
            if (section.headerLine < 0)
                section.headerLine = i;
            inSection = true;
            continue;
        }
        if (!inSection || !parseKeyLine(line, name, value))
            continue;
        if (!indexName(name, folded)) {
            m_indexUsable = false;
            return;
        }
        QHash<QString, int>& keys = m_index[sectionName].keyLines;
        if (!keys.contains(folded))
            keys.insert(folded, i);
    }
}

IniProfile::Found IniProfile::findLocked(const QString& section, const QString& key) const
{
    if (!m_indexed)
        indexLocked();
    QString sectionName;
    QString keyName;
    if (!m_indexUsable || !indexName(section, sectionName) || !indexName(key, keyName))
        return scanLocked(section, key);
    Found found;
    const auto it = m_index.constFind(sectionName);
    if (it == m_index.cend())
        return found;
    found.sectionLine = it->headerLine;
    const auto line = it->keyLines.constFind(keyName);
    if (line != it->keyLines.cend()) {
        QString name;
        found.keyLine = *line;
        parseKeyLine(m_lines[found.keyLine], name, found.value);
    }
    return found;
}

IniProfile::Found IniProfile::scanLocked(const QString& section, const QString& key) const
{
    Found found;
    bool inSection = false;
    QString name;
    QString value;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines[i];
        if (parseSectionLine(line, name)) {
            inSection = sameName(name, section);
            if (inSection && found.sectionLine < 0)
                found.sectionLine = i;
            continue;
        }
        if (inSection && parseKeyLine(line, name, value) && sameName(name, key)) {
            found.keyLine = i;
            found.value = value;
            return found;
        }
    }
    return found;
}

QByteArray IniProfile::bytesLocked() const
{
    const QString eol = m_crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += eol;
    }
    return text.toUtf8();
}

bool IniProfile::saveLocked(QString& reason)
{
    if (m_path.isEmpty())
        return false;
    if (!ReplaceKeptFile(m_path, bytesLocked(), &reason))
        return false;
    m_loadedStamp = stampLocked();
    ++m_revision;
    return true;
}

bool IniProfile::refusedLocked(std::unique_lock<std::mutex>& lock)
{
    if (!m_writerRunning)
        return false;   // the replace itself finds what it refuses
    // Behind, what a replace would refuse before writing a byte is found now, so that the
    // caller hears of it in the result.
    const QString refusal = KeptFileRefusal(m_path);
    if (refusal.isEmpty())
        return false;
    tellFailureLocked(lock, refusal);
    return true;
}

bool IniProfile::commitLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_writerRunning) {
        ++m_revision;
        ++m_taken;
        m_wake.notify_one();
        return true;
    }
    QString reason;
    if (saveLocked(reason))
        return true;
    m_loaded = false;   // drop the change that did not reach the file
    tellFailureLocked(lock, reason);
    return false;
}

void IniProfile::tellFailureLocked(std::unique_lock<std::mutex>& lock, const QString& reason)
{
    if (!m_failureHandler || m_failureTold)
        return;
    m_failureTold = true;
    // Called unlocked: the handler may read the profile.
    const WriteFailureHandler handler = m_failureHandler;
    const QString path = m_path;
    lock.unlock();
    handler(path, reason);
    lock.lock();
}

void IniProfile::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this]() { return m_stopping || pendingLocked(); });
        if (!pendingLocked())
            return;   // stopping, and everything written
        // All writes taken so far go into this one replace; the path cannot change meanwhile
        // (setPath waits for them).
        const quint64 taken = m_taken;
        const QString path = m_path;
        const QByteArray bytes = bytesLocked();
        const ReplaceHook hook = m_replaceHook;
        lock.unlock();
        if (hook)
            hook();
        QString reason;
        const bool replaced = ReplaceKeptFile(path, bytes, &reason);
        lock.lock();
        if (replaced) {
            // Taken while nothing else is settled, so that a reader never stats the new file
            // before it is known as this replace's own.
            m_loadedStamp = stampLocked();
            m_written = taken;
        } else {
            // Every write not on the disk goes: the later ones were made on top of these lines.
            m_written = m_taken;
            m_loaded = false;
            m_failedSinceFlush = true;
            m_telling = true;
            tellFailureLocked(lock, reason);
            m_telling = false;
        }
        m_settled.notify_all();
    }
}

void IniProfile::waitWrittenLocked(std::unique_lock<std::mutex>& lock, quint64 taken)
{
    m_settled.wait(lock, [&]() { return m_written >= taken && !m_telling; });
}

void IniProfile::waitAllWrittenLocked(std::unique_lock<std::mutex>& lock)
{
    // Writes taken while it waits are waited for too.
    m_settled.wait(lock, [this]() { return !pendingLocked() && !m_telling; });
}

void IniProfile::setWriteBehind(bool on)
{
    std::unique_lock lock(m_mutex);
    if (on == m_writerRunning)
        return;
    if (on) {
        m_stopping = false;
        m_writerRunning = true;
        m_writer = std::thread([this]() { writerLoop(); });
        return;
    }
    m_stopping = true;
    m_wake.notify_one();
    // Nothing may go through while the writer still replaces the file: its older lines
    // could land last.
    waitAllWrittenLocked(lock);
    m_writerRunning = false;
    lock.unlock();
    m_writer.join();
}

bool IniProfile::writesBehind() const
{
    std::lock_guard lock(m_mutex);
    return m_writerRunning;
}

bool IniProfile::flush()
{
    std::unique_lock lock(m_mutex);
    waitWrittenLocked(lock, m_taken);
    const bool written = !m_failedSinceFlush;
    m_failedSinceFlush = false;
    return written;
}

void IniProfile::setReplaceHook(ReplaceHook hook)
{
    std::lock_guard lock(m_mutex);
    m_replaceHook = std::move(hook);
}

void IniProfile::setWriteFailureHandler(WriteFailureHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_failureHandler = std::move(handler);
    m_failureTold = false;
}

quint64 IniProfile::revision() const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_revision;
}

bool IniProfile::contains(const QString& section, const QString& key) const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return findLocked(section, key).keyLine >= 0;
}

QString IniProfile::getString(const QString& section, const QString& key, const QString& defaultValue) const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    const Found found = findLocked(section, key);
    return found.keyLine >= 0 ? cleanValue(found.value) : defaultValue;
}

int IniProfile::getInt(const QString& section, const QString& key, int defaultValue) const
{
    return ParseInt(getString(section, key), defaultValue);
}

bool IniProfile::getBinary(const QString& section, const QString& key, QByteArray& bytes) const
{
    const QString text = getString(section, key);
    bytes = DecodeBinary(text);
    return !text.isEmpty();
}

bool IniProfile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break would end the line early and turn the rest of the text into lines of its
    // own (a folder name on Linux may hold one); such a text is refused, not written.
    auto breaksLines = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    if (breaksLines(section) || breaksLines(key) || breaksLines(value) || key.contains(QLatin1Char('='))
        || section.contains(QLatin1Char(']')))
        return false;
    QString name;
    QString unused;
    if (!parseKeyLine(key + QLatin1Char('='), name, unused))
        return false;   // empty, or read back as a comment or a section

    std::unique_lock lock(m_mutex);
    if (m_path.isEmpty())
        return false;
    refreshLocked();
    const Found found = findLocked(section, key);
    QString line;
    if (found.keyLine >= 0) {
        // Keep the key as it is spelled in the file.
        QString name;
        QString oldValue;
        parseKeyLine(m_lines[found.keyLine], name, oldValue);
        line = name + QLatin1Char('=') + value;
        // The same line again leaves the file as it is: no write, and no flush to the disk.
        if (m_lines[found.keyLine] == line)
            return true;
    }
    if (refusedLocked(lock))
        return false;
    if (found.keyLine >= 0) {
        m_lines[found.keyLine] = line;
    } else if (found.sectionLine >= 0) {
        // After the last key or comment of the section, before blank lines leading to the next.
        int insertAt = found.sectionLine + 1;
        QString name;
        for (int i = found.sectionLine + 1; i < m_lines.size(); ++i) {
            if (parseSectionLine(m_lines[i], name))
                break;
            if (!trimBlanks(m_lines[i]).isEmpty())
                insertAt = i + 1;
        }
        m_lines.insert(insertAt, key + QLatin1Char('=') + value);
    } else {
        if (!m_lines.isEmpty() && !trimBlanks(m_lines.back()).isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + value);
    }
    linesChangedLocked();
    return commitLocked(lock);
}

bool IniProfile::writeInt(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniProfile::writeBinary(const QString& section, const QString& key, const QByteArray& bytes)
{
    return writeString(section, key, EncodeBinary(bytes));
}

bool IniProfile::removeKey(const QString& section, const QString& key)
{
    std::unique_lock lock(m_mutex);
    if (m_path.isEmpty())
        return false;
    refreshLocked();
    const Found found = findLocked(section, key);
    if (found.keyLine < 0)
        return true;
    if (refusedLocked(lock))
        return false;
    m_lines.removeAt(found.keyLine);
    linesChangedLocked();
    return commitLocked(lock);
}

QString IniProfile::EncodeBinary(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const unsigned value = static_cast<unsigned char>(byte);
        text += QChar(char16_t(u'A' + (value & 0x0F)));
        text += QChar(char16_t(u'A' + ((value >> 4) & 0x0F)));
    }
    return text;
}

QByteArray IniProfile::DecodeBinary(const QString& text)
{
    // As the class library reads it: no check of the letters, each pair gives one byte.
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const unsigned low = unsigned(text[i].unicode()) - u'A';
        const unsigned high = unsigned(text[i + 1].unicode()) - u'A';
        bytes.append(char(((high << 4) + low) & 0xFFu));
    }
    return bytes;
}

int IniProfile::ParseInt(const QString& text, int defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > 1LL + INT_MAX)
            value = 1LL + INT_MAX;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return int(value);
}

// ---- The application's profile -------------------------------------------------------------

IniProfile& AppProfile()
{
    static IniProfile profile;
    return profile;
}

void SetAppProfilePath(const QString& path)
{
    AppProfile().setPath(path);
}

QString AppProfilePath()
{
    return AppProfile().path();
}

int GetProfileInt(const QString& section, const QString& key, int defaultValue)
{
    return AppProfile().getInt(section, key, defaultValue);
}

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue)
{
    return AppProfile().getString(section, key, defaultValue);
}

bool GetProfileBinary(const QString& section, const QString& key, QByteArray& bytes)
{
    return AppProfile().getBinary(section, key, bytes);
}

bool WriteProfileInt(const QString& section, const QString& key, int value)
{
    return AppProfile().writeInt(section, key, value);
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    return AppProfile().writeString(section, key, value);
}

bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& bytes)
{
    return AppProfile().writeBinary(section, key, bytes);
}

namespace {

// The application's profile when the path names its file (so that its writes waiting for the
// writer are neither missed by a read nor overwritten by a write through another object),
// else a profile of the file for this one call.
template <typename Call>
auto OnProfileFile(const QString& path, Call&& call)
{
    IniProfile& application = AppProfile();
    const QString applicationPath = application.path();
    if (!path.isEmpty() && !applicationPath.isEmpty()
        && QFileInfo(path).absoluteFilePath() == QFileInfo(applicationPath).absoluteFilePath())
        return call(application);
    IniProfile profile(path);
    return call(profile);
}

} // namespace

int GetPrivateProfileInt(const QString& section, const QString& key, int defaultValue, const QString& path)
{
    return OnProfileFile(path, [&](IniProfile& profile) { return profile.getInt(section, key, defaultValue); });
}

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& path)
{
    return OnProfileFile(path, [&](IniProfile& profile) { return profile.getString(section, key, defaultValue); });
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path)
{
    return OnProfileFile(path, [&](IniProfile& profile) { return profile.writeString(section, key, value); });
}
