#include "framework/core/MainAppTemplate.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/AppSettings.h"
#include "framework/core/LogWriter.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

CMainAppTemplate* g_instance = nullptr;
// Where a restart hands its text to the program it starts, which inherits the environment.
constexpr char kHandOverVariable[] = "MIRVANE_RESTART_CHOICE";

bool holdsDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

// The stored text of a key when it is to be read as a binary value (not empty, no digit).
bool readAsBinary(const QString& section, const QString& key, QByteArray& bytes)
{
    const QString text = GetProfileString(section, key);
    if (text.isEmpty() || holdsDigit(text))
        return false;
    bytes = IniProfile::DecodeBinary(text);
    return true;
}

} // namespace

// ---- CAppChanges -----------------------------------------------------------------------------

bool CAppChanges::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0, kVersionTagHash))
        return false;
    WriteCount(file, m_versions.size());
    for (const Version& version : m_versions) {
        WritePrefixedString(file, version.text, 4);
        WriteValue<uint32_t>(file, version.number);
        WriteCount(file, version.items.size());
        for (const Item& item : version.items) {
            WriteValue<uint8_t>(file, item.kind);
            WritePrefixedString(file, item.text, 4);
        }
    }
    return true;
}

bool CAppChanges::Read(ByteStream& file)
{
    int version = 0;
    if (!ReadVersionTag(file, version, kVersionTagHash))
        return false;
    uint32_t versionCount = 0;
    // A version needs at least its text length, number and item count.
    if (!ReadCount(file, versionCount, 4, 12))
        return false;
    QList<Version> versions;
    for (uint32_t v = 0; v < versionCount; ++v) {
        Version entry;
        uint32_t itemCount = 0;
        if (!ReadPrefixedString(file, entry.text, 4) || !ReadValue(file, entry.number)
            || !ReadCount(file, itemCount, 4, 5))
            return false;
        for (uint32_t i = 0; i < itemCount; ++i) {
            Item item;
            if (!ReadValue(file, item.kind) || !ReadPrefixedString(file, item.text, 4))
                return false;
            entry.items.append(item);
        }
        versions.append(entry);
    }
    m_versions = versions;
    return true;
}

// ---- CMainAppTemplate ------------------------------------------------------------------------

CMainAppTemplate::CMainAppTemplate()
    : m_pChanges(std::make_unique<CAppChanges>())
{
    g_instance = this;
}

CMainAppTemplate::~CMainAppTemplate()
{
    if (g_instance == this)
        g_instance = nullptr;
}

CMainAppTemplate* CMainAppTemplate::Instance()
{
    return g_instance;
}

bool CMainAppTemplate::InitInstance()
{
    // 1-2. The data folder.
    const DataFolderChoice choice = ChooseDataFolder(m_environment);
    if (choice.outcome == DataFolderChoice::Refused) {
        ShowAppMessage(QStringLiteral("Нельзя запускать программу с сетевого ресурса"), AppMessageKind::Error);
        return false;
    }
    g_strDataFolder = choice.folder;

    // 3. The profile, written behind: most of its writes come from the interface thread,
    // which must not wait for the disk.
    SetAppProfilePath(g_strDataFolder + QLatin1Char('/') + g_strAppName + QLatin1String(".ini"));
    AppProfile().setWriteBehind(true);
    if (choice.outcome == DataFolderChoice::UserFolder && !QDir().mkpath(g_strDataFolder)) {
        // Without its folder no setting, log or snapshot could be saved: say so once.
        ShowAppMessage(TranslateText(QStringLiteral("Не удалось создать папку данных программы \"%1\". "
                                                    "Настройки, журналы и сохранённые файлы записываться не будут."))
                           .arg(QDir::toNativeSeparators(g_strDataFolder)),
                       AppMessageKind::Error);
    }
    if (QCoreApplication::instance())
        g_strExeFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    // 4-5. Sockets and window classes need no start-up under Qt.

    // 6. The single-instance marker's name.
    const QString windowName = GetProfileString(QStringLiteral("System"), QStringLiteral("AppWindowName"));
    if (!windowName.isEmpty())
        g_strInstanceClassName = windowName + QLatin1String("Class");

    // 7-8. Common controls, rich edit and OLE need nothing; the clipboard formats are fixed
    // MIME names (g_cfDropCurve, g_cfDropGraph).

    // 9. The settings block.
    SetDefaultSettings();
    LoadSettings();
    return true;
}

int CMainAppTemplate::ExitInstance()
{
    SaveSettings();
    AppProfile().setWriteBehind(false);   // on the disk before the program ends
    return 0;
}

APP_SETTINGS* CMainAppTemplate::GetSettings()
{
    return nullptr;
}

void CMainAppTemplate::LoadSettings()
{
    if (APP_SETTINGS* settings = GetSettings())
        LoadAppSettings(*settings);
}

void CMainAppTemplate::SaveSettings()
{
    if (const APP_SETTINGS* settings = GetSettings())
        SaveAppSettings(*settings);
}

int CMainAppTemplate::SetDefaultSettings()
{
    APP_SETTINGS* settings = GetSettings();
    if (!settings)
        return 0;
    SetDefaultAppSettings(*settings);
    return 1;
}

bool CMainAppTemplate::RestartApplication()
{
    const QString program = GetModuleFolder() + QLatin1Char('/') + g_strExeFileName;
    // The new program reads the profile, and this one ends without a word to its writer.
    AppProfile().flush();
    if (!StartProcess(program)) {
        const QString text = TranslateText(QStringLiteral("Не удалось перезапустить программу \"%1\"."))
                                 .arg(QDir::toNativeSeparators(program));
        WriteLogLine(text);
        ShowAppMessage(text, AppMessageKind::Error);
        return false;
    }
    EndProcess();
    return true;
}

bool CMainAppTemplate::RestartHandingOver(const QByteArray& text)
{
    if (text.isEmpty())
        qunsetenv(kHandOverVariable);
    else
        qputenv(kHandOverVariable, text);
    if (RestartApplication())
        return true;
    qunsetenv(kHandOverVariable);
    return false;
}

std::optional<QByteArray> CMainAppTemplate::TakeHandOver()
{
    if (!qEnvironmentVariableIsSet(kHandOverVariable))
        return std::nullopt;
    const QByteArray text = qgetenv(kHandOverVariable);
    qunsetenv(kHandOverVariable);
    return text;
}

bool CMainAppTemplate::StartProcess(const QString& program)
{
    return QProcess::startDetached(program, QStringList());
}

void CMainAppTemplate::EndProcess()
{
    // At once, as the original: no destructors, no exit handlers. The logs are written through
    // on every change and the profile was flushed before the new program started, so nothing
    // is lost.
    std::fflush(nullptr);
    ::_exit(0);
}

// ---- Profile readers -------------------------------------------------------------------------

double CMainAppTemplate::GetProfileDouble(const QString& section, const QString& key, double defaultValue)
{
    const QString text = GetProfileString(section, key);
    return text.isEmpty() ? defaultValue : TextToDouble(text);
}

int CMainAppTemplate::ReadProfileFlag(const QString& section, const QString& key, int defaultValue)
{
    QByteArray bytes;
    if (readAsBinary(section, key, bytes))
        return bytes.isEmpty() ? defaultValue : int(static_cast<uint8_t>(bytes[0]));
    return GetProfileInt(section, key, defaultValue);
}

int CMainAppTemplate::ReadProfileNumber(const QString& section, const QString& key, int defaultValue)
{
    QByteArray bytes;
    if (readAsBinary(section, key, bytes)) {
        if (bytes.size() < 4)
            return defaultValue;
        int32_t value = 0;
        std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
    return GetProfileInt(section, key, defaultValue);
}

double CMainAppTemplate::ReadProfileReal(const QString& section, const QString& key, double defaultValue)
{
    QByteArray bytes;
    if (readAsBinary(section, key, bytes)) {
        if (bytes.size() < 8)
            return defaultValue;
        double value = 0;
        std::memcpy(&value, bytes.constData(), 8);
        return value;
    }
    return GetProfileDouble(section, key, defaultValue);
}

bool CMainAppTemplate::ReadProfileTrue(const QString& section, const QString& key, bool defaultValue)
{
    const QString text = GetProfileString(section, key);
    if (text.isEmpty())
        return defaultValue;
    return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}
