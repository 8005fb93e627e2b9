#pragma once
// CMirvaneApp, the workbench's application object (theApp): start-up, the language choice and
// tables, the single instance, and every message box of the program.
//
// main() builds the QApplication and then calls theApp.InitInstance(), which runs the
// framework's start-up, makes the "save" folder, makes sure that only one instance runs, sets
// the C library's locale from the user and runs the main window modally. The settings that the
// workbench changes are written when they change (behind, by the profile's writer: they are
// on the disk before the single instance is let go); the framework's settings block is not
// written back at exit.
//
// Threads: user-interface thread only.

#include "framework/core/AppSettings.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/ui/MessageBox.h"
#include "workbench/SingleInstance.h"
#include "workbench/base/LanguageIds.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The language the program runs in: the profile's id (low 16 bits) when set; else the first
// offered id whose primary language is the user's (userUiLanguage 0: none); else English (9).
LANGID ChooseLanguageId(int profileValue, LANGID userUiLanguage, const QList<LANGID>& available);
// Loads the translation tables for the id: none for Russian; the id's table, and for languages
// other than English the English (0x809) table as fallback. Both tables are emptied first.
// Qt's own texts (standard buttons, file and folder choosers) follow the language in use:
// Russian whenever the built-in texts are shown, also for an id whose file is missing.
void LoadLanguageTables(LANGID id);

class CMirvaneApp : public CMainAppTemplate {
public:
    CMirvaneApp();
    ~CMirvaneApp() override;

    // The whole run: start-up, then the main window until it closes. Always false (the
    // program ends after it), as the platform's application expects.
    bool InitInstance() override;
    // Start-up up to the main window (framework start-up, "save" folder, single instance, C
    // locale). False when the program must end without a window.
    bool StartUp();
    // Runs the main window modally; its result.
    int RunMainWindow();
    // The framework's exit without its settings save.
    int ExitInstance() override;

    APP_SETTINGS* GetSettings() override { return &m_settings; }
    void LoadSettings() override;

    // The box with the application's caption and translated Yes/No/Cancel; the owner is the
    // given window, else the active one, else the main window.
    int DoMessageBox(const QString& text, UINT type, UINT helpId = 0);
    int ShowFrameworkMessageBox(QWidget* owner, const QString& text, UINT type);

    LANGID GetLanguageId() const { return m_wLanguageId; }
    // The language box's item for the language in use (LanguageBoxChoice).
    LANGID GetShownLanguageId() const { return LanguageBoxChoice(LanguageInUse(m_wLanguageId), g_availableLanguages); }
    const MSGBOX_PARAMS& MessageBoxParams() const { return m_msgBoxParams; }

    // The user's interface language (tests give their own); default: the system locale.
    std::function<LANGID()> userUiLanguage;
    SingleInstanceTimings instanceTimings;
    SingleInstance* Instance() { return m_instance.get(); }
    // Lets the single instance go: another start may take it from now on.
    void ReleaseInstance() { m_instance.reset(); }

private:
    APP_SETTINGS m_settings;
    MSGBOX_PARAMS m_msgBoxParams;
    LANGID m_wLanguageId = 0;
    std::unique_ptr<SingleInstance> m_instance;
};

extern CMirvaneApp theApp;

