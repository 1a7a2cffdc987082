// The UI inspector of the variant A window: the debug texts that reveal it, the list of the window's
// components, the property editor on live objects, and the hidden features it reaches.
#include "../common/uWindowFixture.h"

#include "infra/uCommon.h"
#include "infra/uProcessSettings.h"
#include "workbench/uBatchList.h"
#include "workbench/uDeviceList.h"
#include "workbench/uFrmView.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uOperationMode.h"
#include "workbench/uPropertyInspector.h"
#include "workbench/variant_a/uVariantA.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

class TstInspector : public QObject, public TWindowFixture {
    Q_OBJECT

    TfrmView* View() {
        window->ShowUiInspector();
        return window->UiInspector();
    }

    // Clicks the list entry of that name.
    void InspectNamed(const QString& AsName) {
        QListWidget* list = View()->ComponentList();
        const QList<QListWidgetItem*> items = list->findItems(AsName, Qt::MatchExactly);
        QVERIFY2(!items.isEmpty(), qPrintable(AsName));
        list->scrollToItem(items.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
        QVERIFY(View()->Inspector()->Object());
        QCOMPARE(View()->Inspector()->Object()->objectName(), AsName);
    }

    // Opens the inspector's editor of the property, lets ASet change it, and commits it with Enter.
    template <class TEditor> void EditProperty(const char* AsProperty, std::function<void(TEditor*)> ASet) {
        TPropertyInspector* inspector = View()->Inspector();
        const QModelIndex index = inspector->Model()->index(inspector->Model()->RowOf(AsProperty), 1);
        QVERIFY2(index.isValid() && (index.flags() & Qt::ItemIsEditable), AsProperty);
        inspector->scrollTo(index);
        inspector->setCurrentIndex(index);
        inspector->edit(index);
        TEditor* editor = nullptr;
        for (auto* candidate : inspector->viewport()->findChildren<TEditor*>())
            if (candidate->isVisible()) editor = candidate;
        QVERIFY2(editor, AsProperty);
        ASet(editor);
        const QPointer<TEditor> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!open); // the value is committed and the editor closed from the event loop
    }
    void SetBool(const char* AsProperty, bool AbValue) {
        EditProperty<QComboBox>(AsProperty, [&](QComboBox* AEditor) {
            AEditor->setCurrentIndex(AEditor->findText(AbValue ? "True" : "False"));
        });
    }
    QString ShownValue(const char* AsProperty) {
        const TPropertyModel* model = View()->Inspector()->Model();
        return model->index(model->RowOf(AsProperty), 1).data().toString();
    }
    QStringList Entries() {
        QStringList out;
        for (int i = 0; i < View()->ComponentList()->count(); ++i)
            out.append(View()->ComponentList()->item(i)->text());
        return out;
    }
    QString SelectedEntry() {
        const QList<QListWidgetItem*> items = View()->ComponentList()->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text();
    }

private slots:
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }
    void init() { Create(VariantA(), 1); }
    void cleanup() {
        CloseWindow();
        bDebug = false;
    }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    // What the window keeps hidden in serial operation.
    void hiddenAtStart() {
        for (const char* name :
             {"dxBarLargeButtonUiDebug", "dxBarLargeButtonUseUart", "dxBarLargeButtonUseUdp",
              "dxBarLargeButtonImport", "dxBarLargeButtonSearch"})
            QVERIFY2(!Find<QWidget>(name)->isVisible(), name);
        QVERIFY(!Find<QGroupBox>("cxGroupBoxDevs")->isVisible());
        QVERIFY(!window->BatchList()->isVisible());
        QVERIFY(Find<QWidget>("RzToolbarPfm")->isVisible());
        QVERIFY(!window->OperationMode()->IsNetwork());
        QVERIFY(Find<QAction>("ActionUseUart")->isChecked());
    }

    void debugTexts_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        for (const char* box : {"cxTextEditPos", "cxRichEditSend"}) {
            QTest::addRow("%s: debug=on", box) << box << "debug=on" << true;
            QTest::addRow("%s: other case", box) << box << "Debug=on" << false;
            QTest::addRow("%s: trailing blank", box) << box << "debug=on " << false;
            QTest::addRow("%s: debug=off", box) << box << "debug=off" << false;
        }
    }
    void debugTexts() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(bool, on);
        const auto type = [&](const QString& AsText) {
            if (auto* edit = window->findChild<QLineEdit*>(box))
                edit->setText(AsText);
            else
                Find<QPlainTextEdit>("cxRichEditSend")->setPlainText(AsText);
        };
        if (text == "debug=off") {
            type("debug=on");
            QTRY_VERIFY(Find<QToolButton>("dxBarLargeButtonUiDebug")->isVisible());
        }
        type(text);
        QCOMPARE(bDebug, on);
        QTRY_COMPARE(Find<QToolButton>("dxBarLargeButtonUiDebug")->isVisible(), on);
    }

    // A switch of operation mode hides the button again and leaves the debug switch as it is.
    void modeSwitchHidesTheButton() {
        Find<QPlainTextEdit>("cxRichEditSend")->setPlainText("debug=on");
        QTRY_VERIFY(Find<QToolButton>("dxBarLargeButtonUiDebug")->isVisible());
        QTest::mouseClick(Find<QToolButton>("dxBarLargeButtonUiDebug"), Qt::LeftButton);
        QVERIFY(window->UiInspector() && window->UiInspector()->isVisible());
        Trigger("ActionUseUdp");
        QTRY_VERIFY(!Find<QToolButton>("dxBarLargeButtonUiDebug")->isVisible());
        QVERIFY(bDebug);
    }

    void listHoldsTheNamedComponents() {
        const QStringList entries = Entries();
        QCOMPARE(entries.value(0), QString("TfrmMain"));
        for (const char* name :
             {"ActionUseUdp", "ActionSearch", "tmrParamChange", "tmrActionUpdate", "dxBarPopupMenuLv",
              "dxBarSeparator_PmLvTitle", "cxListViewDevs", "cxTextEditPos", "btnSet", "RzToolbarPfm",
              "cxtxtdtCH", "dxBarComboLoIp", "dxBarLargeButtonUiDebug", "FGroup", "cxLabelISelectedDevsHint"})
            QVERIFY2(entries.contains(name), name);
        for (const QString& e : entries) {
            QVERIFY2(!e.isEmpty() && !e.startsWith("qt_"), qPrintable(e));
            QVERIFY2(e != "cxListBoxComponents" && e != "Inspector",
                     qPrintable(e)); // not the inspector's own
        }
        // Shown again, the list is made afresh: the same entries.
        View()->hide();
        QCOMPARE(Entries(), entries);
    }

    void oneWindowHiddenOnClose() {
        TfrmView* first = View();
        window->Languages()->SelectLanguage(0);
        QCOMPARE(first->windowTitle(), QString("属性"));
        window->Languages()->SelectLanguage(-1);
        QCOMPARE(first->windowTitle(), QString("Properties")); // the title follows the language
        QCOMPARE(first->size(), QSize(479, 525));
        QVERIFY(first->isWindow());
        first->close();
        QVERIFY(!first->isVisible());
        QCOMPARE(View(), first);
        QVERIFY(first->isVisible());
    }

    // The text box selects without inspecting; Enter inspects what it found, then moves to the next match
    // and inspects it; no wrap. An edit after Enter goes to the entry found, not to the one inspected before.
    void findInTheList() {
        TfrmView* view = View();
        view->FindEdit()->setText("actionuse");
        QCOMPARE(SelectedEntry(), QString("ActionUseUart"));
        QVERIFY(!view->Inspector()->Object());
        QTest::keyClick(view->FindEdit(), Qt::Key_Return);
        QCOMPARE(SelectedEntry(), QString("ActionUseUart"));
        QCOMPARE(view->Inspector()->Object(), Find<QAction>("ActionUseUart"));
        QTest::keyClick(view->FindEdit(), Qt::Key_Return);
        QCOMPARE(SelectedEntry(), QString("ActionUseUdp"));
        QCOMPARE(view->Inspector()->Object(), Find<QAction>("ActionUseUdp"));
        QTest::keyClick(view->FindEdit(), Qt::Key_Return);
        QCOMPARE(SelectedEntry(), QString("ActionUseUdp"));
        QCOMPARE(view->Inspector()->Object(), Find<QAction>("ActionUseUdp"));

        const QString udpText = Find<QAction>("ActionUseUdp")->text();
        view->FindEdit()->setText("btnse");
        QCOMPARE(SelectedEntry(), QString("btnSet"));
        QTest::keyClick(view->FindEdit(), Qt::Key_Return);
        QCOMPARE(view->Inspector()->Object(), Find<QPushButton>("btnSet"));
        EditProperty<QLineEdit>("text", [](QLineEdit* AEditor) { AEditor->setText("[Found]"); });
        QCOMPARE(Find<QPushButton>("btnSet")->text(), QString("[Found]"));
        QCOMPARE(Find<QAction>("ActionUseUdp")->text(), udpText);
    }

    // Booleans, numbers, texts and enumerations are written to the live object.
    void editorWritesTheLiveObject() {
        QDir().mkpath("screenshots");
        auto* btnSet = Find<QPushButton>("btnSet");
        InspectNamed("btnSet");
        QCOMPARE(ShownValue("enabled"), QString("True"));
        EditProperty<QLineEdit>("text", [](QLineEdit* AEditor) { AEditor->setText("[Save]"); });
        QCOMPARE(btnSet->text(), QString("[Save]"));
        SetBool("enabled", false);
        QVERIFY(!btnSet->isEnabled());
        QCOMPARE(ShownValue("enabled"), QString("False"));
        EditProperty<QSpinBox>("toolTipDuration", [](QSpinBox* AEditor) { AEditor->setValue(1500); });
        QCOMPARE(btnSet->toolTipDuration(), 1500);
        EditProperty<QComboBox>("layoutDirection", [](QComboBox* AEditor) {
            AEditor->setCurrentIndex(AEditor->findText("RightToLeft"));
        });
        QCOMPARE(btnSet->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(ShownValue("layoutDirection"), QString("RightToLeft"));
        QVERIFY(View()->grab().save("screenshots/inspector.png"));
        // A value that cannot be typed is shown, not edited.
        const TPropertyModel* model = View()->Inspector()->Model();
        QVERIFY(!(model->index(model->RowOf("font"), 1).flags() & Qt::ItemIsEditable));
        // A timer, no control: inspected without a flash.
        InspectNamed("tmrParamChange");
        QCOMPARE(ShownValue("interval"), QString("10"));
    }

    void networkButtonMadeVisibleEntersNetworkOperation() {
        auto* button = Find<QToolButton>("dxBarLargeButtonUseUdp");
        QVERIFY(!button->isVisible());
        InspectNamed("dxBarLargeButtonUseUdp");
        SetBool("visible", true);
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window->OperationMode()->IsNetwork());
        QVERIFY(Find<QGroupBox>("cxGroupBoxDevs")->isVisible());
        QTRY_VERIFY(Find<QToolButton>("dxBarLargeButtonSearch")->isVisible());
        QTRY_VERIFY(!Find<QToolButton>("dxBarLargeButtonUart")->isVisible());
        // And back: hidden again through the same property.
        SetBool("visible", false);
        QTRY_VERIFY(!button->isVisible());
    }

    void importButtonMadeVisibleReachesTheBatchList() {
        InspectNamed("dxBarLargeButtonImport");
        SetBool("visible", true);
        auto* button = Find<QToolButton>("dxBarLargeButtonImport");
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window->BatchList()->isVisible());
        QVERIFY(window->BatchList()->Row(23));
        // A row inspected and then freed with the rows leaves an empty table and an entry that does nothing.
        View()->hide();
        InspectNamed("C0");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!window->BatchList()->isVisible());
        QVERIFY(!window->BatchList()->HasRows());
        QCOMPARE(View()->Inspector()->Model()->rowCount(), 0);
        View()->Inspect(
            View()->ComponentList()->row(View()->ComponentList()->findItems("C0", Qt::MatchExactly)[0]));
        QVERIFY(!View()->Inspector()->Object());
    }

    // The flash draws its frame over the control and then leaves every pixel as it was.
    void flashLeavesThePixelsAsTheyWere() {
        auto* btnSet = Find<QPushButton>("btnSet");
        View()->SetFlashMs(50);
        const QImage before = btnSet->grab().toImage();
        InspectNamed("btnSet");
        QCOMPARE(btnSet->findChildren<QWidget*>().size(), 1);
        const QImage during = btnSet->grab().toImage();
        QVERIFY(during != before);
        // The frame inverts a 4-pixel band along the inside: a corner pixel is inverted, the centre is not.
        QCOMPARE(during.pixel(1, 1) & 0xFFFFFF, ~before.pixel(1, 1) & 0xFFFFFF);
        const QPoint centre = before.rect().center();
        QCOMPARE(during.pixel(centre), before.pixel(centre));
        QTRY_VERIFY(btnSet->findChildren<QWidget*>().isEmpty());
        QCOMPARE(btnSet->grab().toImage(), before);
    }
};

QTEST_MAIN(TstInspector)
#include "tst_inspector.moc"
