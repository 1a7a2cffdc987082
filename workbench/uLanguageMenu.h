#pragma once
// The "语言" drop-down: one item per language of Language.ini plus the built-in English, the current
// one in bold, and the switch between them.

#include "infra/uLocalizer.h"

#include <QObject>

class QMenu;
class QToolButton;

class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    TLanguageMenu(QToolButton* AButton, QMenu* AMenu, QObject* AOwner = nullptr);

    // Loads Language.ini (writing it first when missing; AsDefaultFileName as TLocalizer::LoadLanguages),
    // builds the menu and selects the start language: the saved locale, or the system's when it is -1.
    bool LoadLanguages(const QString& AsFileName, int AiSavedLocale,
                       const QString& AsDefaultFileName = QString());
    void SelectLanguage(int AiIndex);
    // Writes the languages, with the keys the active one was missing, back to the file.
    bool SaveLanguages() const { return FLocalizer.SaveLanguages(); }

    TLocalizer& Localizer() { return FLocalizer; }
    QMenu* Menu() const { return FMenu; }

private:
    void BuildMenu();
    void MarkCurrent();

    QToolButton* FButton;
    QMenu* FMenu;
    TLocalizer FLocalizer;
};
