/*
 * Moves the fields of APP_SETTINGS to and from the profile by way of tables, in which one row ties
 * a field to its section, key name, reading method and default. Three interpreters, setDefault,
 * loadKey and saveKey, walk these tables for the public functions, which handle by hand what fits
 * no row. Run SetDefaultAppSettings before LoadAppSettings, because several kinds of key pass the
 * field's current value as their default. Loading never looks up the database host: it marks the
 * question as pending and AppDatabaseServer settles it on first use. The server names and the
 * resolver are shared, unlocked state.
 */
#include "framework/core/AppSettings.h"
#include "framework/core/AppServices.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"

#include <QByteArray>
#include <QSysInfo>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <variant>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// How a key is read (and written back).
enum class Kind {
    Int,        // GetProfileInt with the default shown
    Number,     // ReadProfileNumber with the current value
    Flag,       // ReadProfileFlag with the current value, stored as 0 or 1
    IntFlag,    // GetProfileInt with the default shown, stored as 0 or 1
    TrueText,   // ReadProfileTrue with the default shown
    Real,       // ReadProfileReal with the current value
    RealText,   // a non-empty text read as a number, else the default shown
    Text,       // GetProfileString with the default shown
    UnitText,   // as Text, cut to APP_SETTINGS::kUnitTextLength characters
};

// Defaults that are not constants.
enum class Special {
    None,
    LocalHost,      // the local machine's host name
    FromUSBIndex,   // the "USBIndex" value just read
};

using Member = std::variant<int APP_SETTINGS::*, bool APP_SETTINGS::*, double APP_SETTINGS::*, QString APP_SETTINGS::*>;

// One row of the tables. The kind and the field's type must agree, or std::get throws
// std::bad_variant_access at run time: int for Int, Number, Flag and IntFlag, bool for TrueText,
// double for Real and RealText, QString for Text and UnitText.
struct Key {
    const char* section;
    const char* name;
    Kind kind;
    Member member;
    double number = 0;           // default of int, flag, bool and real keys
    const char* text = "";       // default of text keys
    // False makes a key read-only for this module: loadKey reads it, saveKey skips it.
    bool writeBack = true;
    Special special = Special::None;
};

// The key name is the field's own name turned into text, so renaming a field also renames its key
// and values already stored under the old name are no longer found. The trailing arguments fill
// number, text, writeBack and special in that order; a text default therefore needs a number
// before it, as in Text, 0, "gendbnew".
#define MV_KEY(section, field, kind, ...) Key{section, #field, Kind::kind, &APP_SETTINGS::field, __VA_ARGS__}

// In the order the keys are read. "Name%d"/"Freq%d" and "Filter" are read after "bAddToBaseEnabled".
const Key kSqlKeys[] = {
    MV_KEY("SQL", DoNotUseSQL, Flag, 1),
    MV_KEY("SQL", SaveOnlyShared, Flag, 1),
    MV_KEY("SQL", DataBase, Text, 0, "gendbnew"),
};

// Row order matters here: GPIBIndex takes its default from USBIndex and so must stay below it.
// nPositions must also be in this table, since it sets how many names and frequencies are read
// next.
const Key kMeasureKeys[] = {
    MV_KEY("Measure", OldVer, Flag, 1),
    MV_KEY("Measure", GateTime, Real, 1.0),
    MV_KEY("Measure", Interface, Number, 6),
    MV_KEY("Measure", InterfaceAddress, Number, 7),
    MV_KEY("Measure", Counter, Number, 0),
    MV_KEY("Measure", CounterAddress, Number, 3),
    MV_KEY("Measure", nFreqFilter, Int, 0),
    MV_KEY("Measure", CounterAddressString, Text, 0, ""),
    MV_KEY("Measure", Devider, Int, 1),
    MV_KEY("Measure", nPositions, Int, 8),
    MV_KEY("Measure", Switcher, Number, 6),
    MV_KEY("Measure", SwitcherMod, Int, 0),
    MV_KEY("Measure", SwitcherAddress, Number, 888),
    MV_KEY("Measure", TermoCamera, Number, 4),
    MV_KEY("Measure", TermoCameraAddress, Number, 0),
    MV_KEY("Measure", Multimeter, Number, 0),
    MV_KEY("Measure", MultimeterAddress, Number, 1),
    MV_KEY("Measure", TermoCameraIP, Text, 0, "", true, Special::LocalHost),
    MV_KEY("Measure", Termo, Number, 2),
    MV_KEY("Measure", TermoAddress, Number, 4),
    MV_KEY("Measure", TermoChannel1, Number, 101),
    MV_KEY("Measure", TermoChannel2, Number, -1),
    MV_KEY("Measure", TermoChannel3, Number, -1),
    MV_KEY("Measure", Volt, Number, 4),
    MV_KEY("Measure", VoltAddress, Number, 4),
    MV_KEY("Measure", VoltAddressString, Text, 0, "", false),
    MV_KEY("Measure", VoltCOM, Number, 1),
    MV_KEY("Measure", ImpA, Number, 50),
    MV_KEY("Measure", ImpB, Number, 50),
    MV_KEY("Measure", LineColor, Number, 0),
    MV_KEY("Measure", ShowPTPeak, Flag, 1),
    MV_KEY("Measure", DualChannel, Flag, 0),
    MV_KEY("Measure", DoNotChangeTemp, Flag, 0),
    MV_KEY("Measure", TermoCOMPort, Number, 1),
    MV_KEY("Measure", VoltageMultiChannel, IntFlag, 0),
    MV_KEY("Measure", UseRemoteControl, TrueText, 0),
    MV_KEY("Measure", RemoteIP, Text, 0, "", true, Special::LocalHost),
    MV_KEY("Measure", AdditionalUSB, Int, 0),
    MV_KEY("Measure", USBIndex, Int, -1),
    MV_KEY("Measure", GPIBIndex, Int, -1, "", false, Special::FromUSBIndex),
    MV_KEY("Measure", LPTtoUSB, IntFlag, 0),
    MV_KEY("Measure", VoltageMultiplier, RealText, 1),
    MV_KEY("Measure", dVoltageCorrection, RealText, 0),
    MV_KEY("Measure", TimeDim, UnitText, 0, "t,c"),
    MV_KEY("Measure", TempDim, UnitText, 0, "T,C"),
    MV_KEY("Measure", FreqDim, UnitText, 0, "dF/F,ppb"),
    MV_KEY("Measure", CurrentDim, UnitText, 0, "I,mA"),
    MV_KEY("Measure", Executor, Text, 0, "test"),
    MV_KEY("Measure", NameFormat, Text, 0, "%genname"),
    MV_KEY("Measure", GenDBPath, Text, 0, ""),
    MV_KEY("Measure", bAddToBaseEnabled, TrueText, 0),
};

// Read after the first measure table, on which it depends: nUSupplySwitcherIndex falls back to the
// USBIndex loaded there. The -1 of nPowerSwitcher means "not chosen yet" and is replaced in
// LoadAppSettings.
const Key kMeasureKeys2[] = {
    MV_KEY("Measure", DAC, Int, 0),
    MV_KEY("Measure", DACChannel, Int, 305),
    MV_KEY("Measure", nParallelSwitcher, Int, 4),
    MV_KEY("Measure", nParallelSwitcherAddress, Int, 0),
    MV_KEY("Measure", nParallelSwitcher2, Int, 4),
    MV_KEY("Measure", nParallelSwitcherAddress2, Int, 0),
    MV_KEY("Measure", GetTypesFromDB, IntFlag, 1, "", false),
    MV_KEY("Measure", nPTP, Int, 0),
    MV_KEY("Measure", nVoltageChannel, Int, 0),
    MV_KEY("Measure", nDACAddress, Int, 0),
    MV_KEY("Measure", nUSupplySwitcher, Int, 0),
    MV_KEY("Measure", nUSupplySwitcherAddress, Int, 0),
    MV_KEY("Measure", nUSupplySwitcherIndex, Int, -1, "", false, Special::FromUSBIndex),
    MV_KEY("Measure", nUSupplyMultiChannel, Int, 1),
    MV_KEY("Measure", nPowerSwitcher, Int, -1),
    MV_KEY("Measure", nPowerSwitcherAddress, Int, 0),
    MV_KEY("Measure", nCurrentChannel, Int, 1),
    MV_KEY("Measure", nPTPChannel, Int, 1),
    MV_KEY("Measure", nDeviceId, Int, 0, "", false),
    MV_KEY("Measure", UOutMul, RealText, 1),
    MV_KEY("Measure", nColumns, Int, 5),
    MV_KEY("Measure", nRows, Int, 3),
    MV_KEY("Measure", MaxUSupply, RealText, -1),
    MV_KEY("Measure", TestVoltageMeter, Int, 4),
    MV_KEY("Measure", TestVoltageAddress, Text, 0, "1"),
};

// Rows carry their own section, so one table can serve several: "Printing", "Main" and "Print" are
// three separate sections.
const Key kPrintKeys[] = {
    MV_KEY("Printing", Orientation, Int, 1),
    MV_KEY("Printing", LeftMargin, Int, 10),
    MV_KEY("Printing", RightMargin, Int, 10),
    MV_KEY("Printing", TopMargin, Int, 10),
    MV_KEY("Printing", BottomMargin, Int, 10),
    MV_KEY("Printing", nPrintRows, Int, 4, "", false),
    MV_KEY("Printing", nPrintColumns, Int, 3, "", false),
    MV_KEY("Printing", nPrintAlignment, Int, 0, "", false),
    MV_KEY("Main", nRowNamingType, Int, 2),
    MV_KEY("Print", nPerPage, Int, 6),
};

// These keys live in the second settings file. loadKey honours a private path only for Int and
// IntFlag, so a row of another kind added here would be read from the application's profile
// instead.
const Key kUpdateKeys[] = {
    MV_KEY("Update", AutoUpdate, IntFlag, 1),
    MV_KEY("Update", CheckForUpdate, IntFlag, 1),
};

const Key kSystemKeys[] = {
    MV_KEY("System", UseScanner, IntFlag, 0),
    MV_KEY("System", UseDatamatrixScanner, IntFlag, 1, "", false),
    MV_KEY("System", AllowMultipleInstances, IntFlag, 1),
};

#undef MV_KEY

QString localHostName()
{
    return QSysInfo::machineHostName();
}

// Counts whole code points, not UTF-16 units, so a character outside the basic plane is never
// split in two. A text within the limit comes back unchanged.
QString cutUnitText(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() <= APP_SETTINGS::kUnitTextLength)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                             APP_SETTINGS::kUnitTextLength);
}

// The host name is asked for at each call and not kept in the table, so the default follows the
// machine the program runs on.
QString textDefault(const Key& key)
{
    return key.special == Special::LocalHost ? localHostName() : QString::fromUtf8(key.text);
}

void setDefault(APP_SETTINGS& settings, const Key& key)
{
    // The field's type picks the conversion, not the row's kind, so the int kinds are all treated
    // alike. FromUSBIndex is not handled here: such a field first gets the row's -1, and
    // SetDefaultAppSettings copies USBIndex over it afterwards.
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<T, QString>)
                settings.*member = textDefault(key);
            else if constexpr (std::is_same_v<T, bool>)
                settings.*member = key.number != 0;
            else
                settings.*member = T(key.number);
        },
        key.member);
}

// Reads one key from the application's profile (or from privatePath when given).
void loadKey(APP_SETTINGS& settings, const Key& key, const QString& privatePath = QString())
{
    const QString section = QString::fromLatin1(key.section);
    const QString name = QString::fromLatin1(key.name);
    // An empty path selects the application's profile, any other the named file.
    auto readInt = [&](int defaultValue) {
        return privatePath.isEmpty() ? GetProfileInt(section, name, defaultValue)
                                     : GetPrivateProfileInt(section, name, defaultValue, privatePath);
    };
    switch (key.kind) {
    case Kind::Int: {
        // With USBIndex loaded as 2 and no stored GPIBIndex, GPIBIndex becomes 2; a stored one
        // wins.
        const int defaultValue = key.special == Special::FromUSBIndex ? settings.USBIndex : int(key.number);
        settings.*std::get<int APP_SETTINGS::*>(key.member) = readInt(defaultValue);
        break;
    }
    case Kind::IntFlag:
        // Any non-zero number counts as set: a stored 5 is loaded as 1.
        settings.*std::get<int APP_SETTINGS::*>(key.member) = readInt(int(key.number)) != 0 ? 1 : 0;
        break;
    case Kind::Number: {
        // The field itself supplies the default, and the number in the table is not looked at.
        // Flag and Real work the same way, so the field must hold a sensible value before loading.
        int& field = settings.*std::get<int APP_SETTINGS::*>(key.member);
        field = CMainAppTemplate::ReadProfileNumber(section, name, field);
        break;
    }
    case Kind::Flag: {
        int& field = settings.*std::get<int APP_SETTINGS::*>(key.member);
        field = CMainAppTemplate::ReadProfileFlag(section, name, field) != 0 ? 1 : 0;
        break;
    }
    case Kind::TrueText:
        settings.*std::get<bool APP_SETTINGS::*>(key.member)
            = CMainAppTemplate::ReadProfileTrue(section, name, key.number != 0);
        break;
    case Kind::Real: {
        double& field = settings.*std::get<double APP_SETTINGS::*>(key.member);
        field = CMainAppTemplate::ReadProfileReal(section, name, field);
        break;
    }
    case Kind::RealText: {
        // The text is read first so that a missing or empty key can be told from a stored zero.
        // Unlike Real, the fallback is the table's number, whatever the field held before.
        const QString text = GetProfileString(section, name);
        settings.*std::get<double APP_SETTINGS::*>(key.member) = text.isEmpty() ? key.number : TextToDouble(text);
        break;
    }
    case Kind::Text:
        settings.*std::get<QString APP_SETTINGS::*>(key.member) = GetProfileString(section, name, textDefault(key));
        break;
    case Kind::UnitText:
        // The cut comes after the read, so stored texts and defaults obey the same limit.
        settings.*std::get<QString APP_SETTINGS::*>(key.member)
            = cutUnitText(GetProfileString(section, name, textDefault(key)));
        break;
    }
}

// Keeps five decimals: 1.5 is stored as "1.50000" and 0.123456 as "0.12346", so finer digits do
// not survive a save and reload.
QString realText(double value)
{
    // A fixed decimal point: the profile is read back with either separator.
    return QString::asprintf("%.5f", value).replace(QLatin1Char(','), QLatin1Char('.'));
}

void saveKey(const APP_SETTINGS& settings, const Key& key, const QString& privatePath = QString())
{
    if (!key.writeBack)
        return;
    const QString section = QString::fromLatin1(key.section);
    const QString name = QString::fromLatin1(key.name);
    switch (key.kind) {
    case Kind::Int:
    case Kind::IntFlag:
    case Kind::Number:
    case Kind::Flag: {
        // All four int kinds are written as plain numbers; the flags were already brought to 0 or
        // 1 when loaded.
        const int value = settings.*std::get<int APP_SETTINGS::*>(key.member);
        if (privatePath.isEmpty())
            WriteProfileInt(section, name, value);
        else
            WritePrivateProfileString(section, name, QString::number(value), privatePath);
        break;
    }
    case Kind::TrueText:
        // The bool kind is stored as a word, the form loadKey reads back through ReadProfileTrue.
        // This branch and the real and text ones take no notice of privatePath.
        WriteProfileString(section, name,
                           settings.*std::get<bool APP_SETTINGS::*>(key.member) ? QStringLiteral("TRUE")
                                                                                 : QStringLiteral("FALSE"));
        break;
    case Kind::Real:
    case Kind::RealText:
        WriteProfileString(section, name, realText(settings.*std::get<double APP_SETTINGS::*>(key.member)));
        break;
    case Kind::Text:
    case Kind::UnitText:
        WriteProfileString(section, name, settings.*std::get<QString APP_SETTINGS::*>(key.member));
        break;
    }
}

// The "IP" rule. Without a resolver the name step is left out, and needsName tells whether
// the rule has one for this value.
QString applyServerRule(const QString& value, const HostResolver* resolver, bool* needsName = nullptr)
{
    // Matches the value without regard to case against the configured servers. A null resolver
    // pointer skips the lookup, while a pointer to an empty function means ResolveHostIPv4, so the
    // two must not be confused.
    const APP_SQL_SERVERS& servers = AppSqlServers();
    QString result = value;
    const QString lower = value.toLower();
    const bool named = lower == servers.defaultServer.toLower();
    if (needsName)
        *needsName = named;
    if (named && resolver) {
        // Only the default server's name is looked up. An address beginning "172." or "192."
        // selects the second site; a failed lookup gives an empty address, which matches neither,
        // and the name stays.
        const QString address = *resolver ? (*resolver)(servers.defaultServer) : ResolveHostIPv4(servers.defaultServer);
        if (address.startsWith(QLatin1String("172.")) || address.startsWith(QLatin1String("192.")))
            result = servers.secondSiteServer;
    }
    // Compares the value as passed in, not the result so far, so a match here overrides the
    // second-site choice.
    if (lower == servers.oldServerAddress.toLower())
        result = servers.newServerAddress;
    // Spaces are dropped last, so a value made only of spaces also ends as the default server and
    // the result follows one path for blank input.
    result.remove(QLatin1Char(' '));
    if (result.isEmpty())
        result = servers.defaultServer;
    return result;
}

} // namespace

// Returns a reference that callers may change. Do so before defaults are set or settings loaded,
// since both copy names out of it.
APP_SQL_SERVERS& AppSqlServers()
{
    static APP_SQL_SERVERS servers;
    return servers;
}

// An empty function, the initial state, leaves the lookup to ResolveHostIPv4.
HostResolver& AppHostResolver()
{
    static HostResolver resolver;
    return resolver;
}

// Gives the first IPv4 address as dotted text, or an empty text for an empty name or any failure.
// The lookup blocks the calling thread until the system answers.
QString ResolveHostIPv4(const QString& hostName)
{
    if (hostName.isEmpty())
        return QString();
    addrinfo hints {};
    // Limiting the search to AF_INET is what makes the cast to sockaddr_in below valid. The socket
    // type keeps the same address from being listed once per type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    // The address points into this list, so it is freed only after the conversion to text, and on
    // success and failure alike.
    freeaddrinfo(found);
    return ok ? QString::fromLatin1(text) : QString();
}

void SetDefaultAppSettings(APP_SETTINGS& settings)
{
    for (const Key& key : kSqlKeys)
        setDefault(settings, key);
    // The IP fields are set by hand because their rule needs the configured servers, which no
    // table row can express.
    settings.IP = AppSqlServers().defaultServer;
    settings.IPRead.clear();
    settings.IPResolvePending = false;
    for (const Key& key : kMeasureKeys)
        setDefault(settings, key);
    for (const Key& key : kMeasureKeys2)
        setDefault(settings, key);
    for (const Key& key : kPrintKeys)
        setDefault(settings, key);
    for (const Key& key : kUpdateKeys)
        setDefault(settings, key);
    for (const Key& key : kSystemKeys)
        setDefault(settings, key);
    // Both indexes follow USBIndex, so they are copied once the tables have given it its default.
    settings.GPIBIndex = settings.USBIndex;
    settings.nUSupplySwitcherIndex = settings.USBIndex;
    // VoltDim has no row in the tables, so its default is set here.
    settings.VoltDim = QStringLiteral("U,B");
    settings.Names.clear();
    settings.Freqs.clear();
    settings.Filter.fill(0);

    LOGFONTA font;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = 204;
    // strncpy fills the rest of its range with zeros after a short name such as this one.
    std::strncpy(font.lfFaceName, "Arial", LF_FACESIZE - 1);
    settings.Fonts.fill(font);
    settings.Colors.fill(RGB(255, 255, 255));
    settings.FlagWords.fill(0);
}

void LoadAppSettings(APP_SETTINGS& settings)
{
    // The remembered paths are globals, not fields, so loading one settings object changes them
    // for the whole program.
    g_strLastSavePath = GetProfileString(QStringLiteral("Paths"), QStringLiteral("LastSavePath"));
    g_strLastOpenPath = GetProfileString(QStringLiteral("Paths"), QStringLiteral("LastOpenPath"));
    g_strSaveMeasPath = GetProfileString(QStringLiteral("Paths"), QStringLiteral("SaveMeasPath"));

    for (const Key& key : kSqlKeys)
        loadKey(settings, key);
    // IPRead keeps the stored text as read; IP gets what the rule can say without a lookup. A
    // stored default server name stays in IP with the pending mark set, while the old server
    // address becomes the new one at once.
    settings.IPRead = GetProfileString(QStringLiteral("SQL"), QStringLiteral("IP"), AppSqlServers().defaultServer);
    settings.IP = applyServerRule(settings.IPRead, nullptr, &settings.IPResolvePending);

    for (const Key& key : kMeasureKeys)
        loadKey(settings, key);

    // Emptied first, because the loop appends and a second load would otherwise double the
    // entries.
    settings.Names.clear();
    settings.Freqs.clear();
    // Limits only the number of keys read; nPositions itself keeps its value. With 8 the keys are
    // Name0 to Name7 and Freq0 to Freq7, and with zero or a negative count both lists stay empty.
    const int positions = std::min(settings.nPositions, APP_SETTINGS::kMaxPositions);
    for (int i = 0; i < positions; ++i) {
        settings.Names.append(GetProfileString(QStringLiteral("Measure"), QStringLiteral("Name%1").arg(i)));
        settings.Freqs.append(CMainAppTemplate::ReadProfileReal(QStringLiteral("Measure"),
                                                                QStringLiteral("Freq%1").arg(i), 0.0));
    }

    QByteArray filter;
    // Without a stored value the filter keeps its current bytes.
    if (GetProfileBinary(QStringLiteral("Measure"), QStringLiteral("Filter"), filter)) {
        // Only as many bytes as were stored: a short value must not be read past its end.
        const qsizetype count = std::min<qsizetype>(filter.size(), APP_SETTINGS::kFilterLoaded);
        // Clearing the loaded range first means a short stored value is followed by zeros, not by
        // leftovers; bytes past kFilterLoaded are untouched.
        std::fill(settings.Filter.begin(), settings.Filter.begin() + APP_SETTINGS::kFilterLoaded, BYTE(0));
        std::memcpy(settings.Filter.data(), filter.constData(), size_t(count));
    }

    for (const Key& key : kMeasureKeys2)
        loadKey(settings, key);
    // No choice is stored yet, so one is derived from Switcher, which the first table has loaded:
    // 6 gives 1, anything else 0. The next save writes the derived number, and from then on a
    // change of Switcher no longer affects it.
    if (settings.nPowerSwitcher == -1)
        settings.nPowerSwitcher = settings.Switcher == 6 ? 1 : 0;

    for (const Key& key : kPrintKeys)
        loadKey(settings, key);
    // Keeps the count at 1 or more; a stored 0 or negative number becomes 6.
    if (settings.nPerPage < 1)
        settings.nPerPage = 6;

    // Needs the data folder to be set already, as the path is built from it.
    const QString globalPath = GetGlobalSettingsPath();
    for (const Key& key : kUpdateKeys)
        loadKey(settings, key, globalPath);

    for (const Key& key : kSystemKeys)
        loadKey(settings, key);
}

QString AppDatabaseServer(APP_SETTINGS& settings, const HostResolver& resolver)
{
    // The mark is cleared before the lookup, so it is tried once per load even if it fails; later
    // calls return IP at once and ignore the resolver. The rule starts again from IPRead, not from
    // the partly settled IP. An empty argument falls back to AppHostResolver, and if that is empty
    // too, to ResolveHostIPv4. The first call may therefore block, and it changes settings without
    // a lock.
    if (settings.IPResolvePending) {
        settings.IPResolvePending = false;
        settings.IP = applyServerRule(settings.IPRead, resolver ? &resolver : &AppHostResolver());
    }
    return settings.IP;
}

void SaveAppSettings(const APP_SETTINGS& settings)
{
    WriteProfileString(QStringLiteral("Paths"), QStringLiteral("LastSavePath"), g_strLastSavePath);
    WriteProfileString(QStringLiteral("Paths"), QStringLiteral("LastOpenPath"), g_strLastOpenPath);
    WriteProfileString(QStringLiteral("Paths"), QStringLiteral("SaveMeasPath"), g_strSaveMeasPath);

    for (const Key& key : kSqlKeys)
        saveKey(settings, key);
    // Stores the effective server, not IPRead. While the lookup is pending this is still the
    // default name, so the next start can ask again; after a switch to the second site, that
    // server is stored instead.
    WriteProfileString(QStringLiteral("SQL"), QStringLiteral("IP"), settings.IP);

    for (const Key& key : kMeasureKeys)
        saveKey(settings, key);
    // The lengths of the lists count here, not nPositions. Keys with higher numbers from an
    // earlier, longer list are not erased.
    for (int i = 0; i < settings.Names.size(); ++i)
        WriteProfileString(QStringLiteral("Measure"), QStringLiteral("Name%1").arg(i), settings.Names[i]);
    for (int i = 0; i < settings.Freqs.size(); ++i)
        WriteProfileString(QStringLiteral("Measure"), QStringLiteral("Freq%1").arg(i), realText(settings.Freqs[i]));
    // Writes kFilterSize bytes as one block, of which LoadAppSettings takes back at most
    // kFilterLoaded.
    WriteProfileBinary(QStringLiteral("Measure"), QStringLiteral("Filter"),
                       QByteArray(reinterpret_cast<const char*>(settings.Filter.data()), APP_SETTINGS::kFilterSize));

    for (const Key& key : kMeasureKeys2)
        saveKey(settings, key);
    for (const Key& key : kPrintKeys)
        saveKey(settings, key);
    // The update keys return to the same second file they are loaded from.
    const QString globalPath = GetGlobalSettingsPath();
    for (const Key& key : kUpdateKeys)
        saveKey(settings, key, globalPath);
    for (const Key& key : kSystemKeys)
        saveKey(settings, key);
}
