// Every control of the parameter panel is in sight at the window's default size, for all four models, in
// Chinese and in English, and after switching from one to the other.
#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uMain.h"
#include "workbench/variant_a/uVariantA.h"
#include "workbench/variant_b/uVariantB.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QtTest>

class TstLayout : public QObject {
    Q_OBJECT

    // The visible controls of the panel that are cut off by the panel's view or whose text does not fit.
    static QStringList Clipped(TfrmMain& AWindow) {
        QStringList out;
        auto* scroll = AWindow.findChild<QScrollArea*>("scrollPanel");
        const QRect view = scroll->viewport()->rect();
        for (QWidget* w : AWindow.Panel()->Widget()->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&AWindow) || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            if (!qobject_cast<QLabel*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) &&
                !qobject_cast<QAbstractButton*>(w))
                continue;
            const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            if (!view.contains(r)) out << w->objectName() + " outside the view";
            if (auto* label = qobject_cast<QLabel*>(w);
                label && !label->wordWrap() && label->sizeHint().width() > label->width())
                out << w->objectName() + " text cut";
            if (auto* button = qobject_cast<QAbstractButton*>(w);
                button && button->sizeHint().width() > button->width())
                out << w->objectName() + " text cut";
        }
        return out;
    }

private slots:
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        qputenv("ORVEX_SYSTEM_LCID", "2052"); // the tools start in the system's language: Chinese here
    }

    void everyControlInSight_data() {
        QTest::addColumn<bool>("variantB");
        QTest::addColumn<int>("model");
        QTest::newRow("RN3X-A") << false << 1;
        QTest::newRow("RN52-A") << false << 2;
        QTest::newRow("RN34-B") << true << 3;
        QTest::newRow("RN52-B") << true << 4;
    }

    void everyControlInSight() {
        QFETCH(bool, variantB);
        QFETCH(int, model);
        RegisterResStrings(ResStringTable());
        if (variantB) VariantB().RegisterTexts();
        iSelect = model;
        const TVariant& variant = variantB ? VariantB() : VariantA();
        TfrmMain window(variant, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int language : {99, -1, 0}) { // as started (Chinese), English, Chinese again
            if (language != 99) window.Languages()->SelectLanguage(language);
            QCoreApplication::processEvents();
            QTest::qWait(50);
            QDir().mkpath("screenshots");
            QVERIFY(window.grab().save(QString("screenshots/model%1_%2%3.png")
                                           .arg(model)
                                           .arg(language < 0 ? "en" : "zh")
                                           .arg(language == 99 ? "_start" : "")));
            const QStringList clipped = Clipped(window);
            QVERIFY2(clipped.isEmpty(),
                     qPrintable(QString("language %1: %2").arg(language).arg(clipped.join(", "))));
        }
    }
};

QTEST_MAIN(TstLayout)
#include "tst_layout.moc"
