#include "workbench/MirvaneApp.h"

#include "framework/core/AppServices.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LogWriter.h"
#include "framework/core/Profile.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/WindowTranslation.h"
#include "link/DetectorTimings.h"
#include "link/HidApi.h"
#include "platform/SessionEnd.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/ProgramTool.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/LanguageIds.h"
#include "workbench/snapshot/Snapshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <clocale>
#include <cstdlib>

#include <unistd.h>

CMirvaneApp theApp;

LANGID ChooseLanguageId(int profileValue, LANGID userUiLanguage, const QList<LANGID>& available)
{
    LANGID id = LANGID(profileValue & 0xFFFF);
    if (id == 0 && userUiLanguage != 0) {
        for (LANGID offered : available) {
            if (PrimaryLanguageOf(offered) == PrimaryLanguageOf(userUiLanguage)) {
                id = offered;
                break;
            }
        }
    }
    return id == 0 ? LANG_ID_NEUTRAL_ENGLISH : id;
}

namespace {

constexpr unsigned kLanguageFolderMissingString = 14370;

// Qt's own texts (standard buttons, the file and folder choosers) in the language in use; Qt's
// built-in English for English or a language Qt has no translation of. The file choosers'
// dates and sizes follow the same language. The translator belongs to the application object
// and goes with it.
void InstallQtTranslation(LANGID inUse)
{
    static QPointer<QTranslator> installed;
    const QLocale::Language language = QtLanguageOf(inUse);
    SetFileDialogLocale(QLocale(language == QLocale::AnyLanguage ? QLocale::English : language));
    if (!qApp)
        return;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (language == QLocale::English || language == QLocale::AnyLanguage)
        return;
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;   // Qt's translations are not installed: its texts stay English
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
}

} // namespace

void LoadLanguageTables(LANGID id)
{
    g_langPrimary.Clear();
    g_langFallback.Clear();
    QStringList refusals;
    if (PrimaryLanguageOf(id) != PrimaryLanguageOf(LANG_ID_RUSSIAN)) {
        QString refusal;
        g_langPrimary.LoadFile(WorkbenchLanguageFilePath(id), id, &refusal);
        refusals.append(refusal);
        if (PrimaryLanguageOf(id) != LANG_ID_NEUTRAL_ENGLISH) {
            refusal.clear();
            g_langFallback.LoadFile(WorkbenchLanguageFilePath(LANG_ID_ENGLISH_UK), LANG_ID_ENGLISH_UK, &refusal);
            refusals.append(refusal);
        }
    }
    // An installed program's languages come with it: their folder gone is a damaged
    // installation, which the user of a language other than the resources' is told of.
    const QString folder = CLanguageTable::LanguageFolder();
    if (PrimaryLanguageOf(id) != PrimaryLanguageOf(LANG_ID_RUSSIAN) && IsInstalledProgramFolder(GetModuleFolder()) &&
        !QFileInfo(folder).isDir()) {
        const QString text = LoadStr(kLanguageFolderMissingString).replace(QStringLiteral("%s"), QDir::toNativeSeparators(folder));
        WriteLogLine(QString(text).replace(QStringLiteral("\n\n"), QStringLiteral(" ")));   // one line
        refusals.append(text);
    }
    InstallQtTranslation(LanguageInUse(id));
    // Dialogs, message boxes and menus built in code get their captions through the tables too.
    InstallWindowTranslation(QCoreApplication::instance());
    // Said in the language the tables give now: a refused file leaves its texts Russian.
    for (const QString& refusal : refusals) {
        if (!refusal.isEmpty())
            AppMessageBox(nullptr, refusal, MB_OK | MB_ICONWARNING);
    }
}

CMirvaneApp::CMirvaneApp()
{
    userUiLanguage = []() { return LanguageIdOfLocale(QLocale::system()); };
    SetProgramMessageBox([this](QWidget* owner, const QString& text, UINT type) {
        return ShowFrameworkMessageBox(owner, text, type);
    });
}

CMirvaneApp::~CMirvaneApp() = default;

void CMirvaneApp::LoadSettings()
{
    CMainAppTemplate::LoadSettings();
    ListLanguageFiles();
    m_wLanguageId = ChooseLanguageId(GetProfileInt(QStringLiteral("System"), QStringLiteral("LanguageId"), 0),
                                     userUiLanguage ? userUiLanguage() : LANGID(0), g_availableLanguages);
    SetCurrentLanguageId(m_wLanguageId);
    LoadLanguageTables(m_wLanguageId);
    m_msgBoxParams.bUseUserDefinedButtonCaptions = 1;
    m_msgBoxParams.szUserDefinedButtonCaptions[MBC_YES] = LoadStr(257).left(259);
    m_msgBoxParams.szUserDefinedButtonCaptions[MBC_NO] = LoadStr(258).left(259);
    m_msgBoxParams.szUserDefinedButtonCaptions[MBC_CANCEL] = LoadStr(259).left(259);
}

bool CMirvaneApp::StartUp()
{
    if (qApp)
        g_strExeFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Start-up failures of the framework come through the workbench's box.
    SetAppMessageHandler([this](const QString& text, AppMessageKind kind) {
        const UINT icon = kind == AppMessageKind::Error     ? MB_ICONERROR
                          : kind == AppMessageKind::Warning ? MB_ICONWARNING
                                                            : MB_ICONINFORMATION;
        DoMessageBox(text, MB_OK | icon);
    });
    if (!CMainAppTemplate::InitInstance())
        return false;
    QDir().mkpath(g_strDataFolder + QStringLiteral("/save"));

    m_instance = std::make_unique<SingleInstance>(g_strDataFolder, g_strInstanceClassName, instanceTimings);
    m_instance->ask = [this](const QString& text, UINT type) { return DoMessageBox(text, type); };
    m_instance->onRaise = []() {
        if (g_pMainDlg)
            BringWindowToFront(g_pMainDlg);
    };
    m_instance->isFinishing = []() { return g_pMainDlg && g_pMainDlg->IsFinishing(); };
    if (m_instance->Acquire() != SingleInstance::Outcome::First) {
        m_instance.reset();
        return false;
    }
    // What writers killed part-way left (only temporary files of the program's own names, and
    // none that a writer holds).
    RemoveLeftoverTempFiles(g_strDataFolder, {});
    RemoveLeftoverTempFiles(g_strDataFolder + QStringLiteral("/save"), kSnapshotFileSuffixes);
    // Number texts follow the user's locale (the C library's, not Qt's).
    std::setlocale(LC_ALL, "");
    return true;
}

int CMirvaneApp::RunMainWindow()
{
    MainDlgOptions options;
    if (HidApi::ParseSimulatedDockCount(std::getenv(HidApi::SimulatedDocksVariable)))
        options.timings = SimulatedBootloaderTimings();
    CMirvaneMainDlg dialog(options);
    // The window's readers installed the program's tool, if any (the simulated bench: its
    // control socket listens while the window runs; on real docks there is none, and nothing
    // listens).
    std::unique_ptr<QObject> toolService;
    if (const std::optional<ProgramTool> tool = InstalledProgramTool(); tool && tool->serve)
        toolService = tool->serve(g_strDataFolder);
    // A logout, a shutdown or a SIGTERM closes the window as "Да" to the closing questions
    // does; a lost display leaves no turn of the event loop, so what the closing keeps is put
    // on the disk at once, and the process ends here.
    WatchSessionEnd([this, &dialog](SessionEnd how) {
        if (how == SessionEnd::Signal) {
            dialog.CloseForSessionEnd(true);
            return;
        }
        dialog.CloseForSessionEnd(false);
        AppProfile().setWriteBehind(false);   // on the disk
        ReleaseInstance();
        ::_exit(0);
    });
    const int result = dialog.exec();
    WatchSessionEnd({});
    return result;
}

bool CMirvaneApp::InitInstance()
{
    if (StartUp())
        RunMainWindow();
    // On the disk before another instance may start and read it.
    AppProfile().flush();
    ReleaseInstance();
    return false;
}

int CMirvaneApp::ExitInstance()
{
    AppProfile().setWriteBehind(false);   // its writer ends before the program does
    return 0;
}

int CMirvaneApp::DoMessageBox(const QString& text, UINT type, UINT)
{
    return AppMessageBox(nullptr, text, type);
}

int CMirvaneApp::ShowFrameworkMessageBox(QWidget* owner, const QString& text, UINT type)
{
    if (!owner)
        owner = QApplication::activeWindow();
    if (!owner)
        owner = g_pMainDlg;
    return ShowMessageDialog(owner, text, g_strAppName, type, &m_msgBoxParams);
}
