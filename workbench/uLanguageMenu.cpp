/*
 * Fills a menu from the localizer's languages and switches between them. The localizer holds the
 * active index and the menu only mirrors it, so both loading and a click change the localizer
 * first and call MarkCurrent after. The items must exist before the marks are set.
 */
#include "workbench/uLanguageMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

TLanguageMenu::TLanguageMenu(QToolButton* AButton, QMenu* AMenu, QObject* AOwner)
    : QObject(AOwner), FButton(AButton), FMenu(AMenu) {}

bool TLanguageMenu::LoadLanguages(const QString& AsFileName, int AiSavedLocale,
                                  const QString& AsDefaultFileName) {
    const bool written = FLocalizer.LoadLanguages(AsFileName, AsDefaultFileName);
    BuildMenu();
    FLocalizer.SelectStartLanguage(AiSavedLocale);
    MarkCurrent();
    return written;
}

void TLanguageMenu::BuildMenu() {
    FMenu->clear();
    const QList<TLanguage>& languages = FLocalizer.Languages();
    // With no languages loaded the menu stays empty, without even the English item.
    if (languages.isEmpty()) return;
    auto* group = new QActionGroup(FMenu);
    group->setExclusive(true);
    const auto add = [&](int AiIndex, const QString& AsCaption) {
        QAction* item = FMenu->addAction(AsCaption);
        item->setData(AiIndex);
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, AiIndex] { SelectLanguage(AiIndex); });
    };
    // English carries -1, so each other item's data is its position in Languages(), the index
    // SelectLanguage passes on.
    add(-1, QStringLiteral("English"));
    for (int i = 0; i < languages.size(); ++i)
        add(i, languages[i].sName);
}

void TLanguageMenu::SelectLanguage(int AiIndex) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FLocalizer.SelectLanguage(AiIndex);
    MarkCurrent();
    QApplication::restoreOverrideCursor();
}

void TLanguageMenu::MarkCurrent() {
    for (QAction* item : FMenu->actions()) {
        const bool current = item->data().toInt() == FLocalizer.ActiveIndex();
        QFont font = item->font();
        font.setBold(current);
        // QAction::font() returns a copy, so the changed font has to be set back.
        item->setFont(font);
        item->setChecked(current);
    }
    if (FButton) FButton->setToolTip(FLocalizer.ActiveName());
}
