/*
 * Walks a table of captions, finds each target object by name, looks up its text by key and sets
 * it in the place the entry's kind names. Nothing is remembered between calls, so the same table
 * can be applied again after the texts change.
 */
#include "workbench/uCaptions.h"

#include "infra/uResStrings.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

void ApplyCaptions(QObject* ARoot, const QList<TCaption>& ACaptions) {
    for (const TCaption& c : ACaptions) {
        // The root is compared first because findChild searches only its descendants; without this
        // a window's own title could not be listed.
        QObject* target = ARoot->objectName() == QLatin1String(c.sObjectName)
                              ? ARoot
                              : ARoot->findChild<QObject*>(QLatin1String(c.sObjectName));
        if (!target) continue;
        const QString text = GetResText(QString::fromLatin1(c.sKey));
        switch (c.Kind) {
        case TCaptionKind::ckText:
            // QAction is not a widget and needs its own cast. A target of none of these classes is
            // left unchanged.
            if (auto* a = qobject_cast<QAction*>(target))
                a->setText(text);
            else if (auto* b = qobject_cast<QAbstractButton*>(target))
                b->setText(text);
            else if (auto* l = qobject_cast<QLabel*>(target))
                l->setText(text);
            else if (auto* g = qobject_cast<QGroupBox*>(target))
                g->setTitle(text);
            break;
        case TCaptionKind::ckToolTip:
            if (auto* a = qobject_cast<QAction*>(target))
                a->setToolTip(text);
            else if (auto* w = qobject_cast<QWidget*>(target))
                w->setToolTip(text);
            break;
        case TCaptionKind::ckTitle:
            if (auto* w = qobject_cast<QWidget*>(target)) w->setWindowTitle(text);
            break;
        case TCaptionKind::ckPlaceholder:
            if (auto* e = qobject_cast<QLineEdit*>(target)) e->setPlaceholderText(text);
            break;
        }
    }
}
