/*
 * Shows an object's Qt properties in a two-column table and edits them in place. A row number is
 * the property's index in the meta-object, inherited properties included, and values are read from
 * the object whenever the view asks, with no copy kept in the model. An edit runs from the
 * delegate's editor through setData to WriteValue, which writes to the object and then has the
 * whole value column read again. The delegate steps in for enumerations and leaves other types to
 * Qt.
 */
#include "workbench/uPropertyInspector.h"

#include "workbench/uToolBarItems.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QMetaProperty>
#include <QRect>
#include <QSize>

namespace {

// colCount stays last, so that its value is the number of columns.
enum TColumn { colName, colValue, colCount };

// Qt reports flag types as enum types too. They are kept out because a list of single keys cannot
// express a combination; they are shown but not edited.
bool IsEnum(const QMetaProperty& AProperty) {
    return AProperty.isEnumType() && !AProperty.isFlagType();
}

// The types a value can be typed or chosen for.
bool IsEditable(const QMetaProperty& AProperty) {
    if (!AProperty.isWritable()) return false;
    // Enumerations are let in before the switch, which lists built-in type ids.
    if (IsEnum(AProperty)) return true;
    switch (AProperty.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

QString ValueText(const QMetaProperty& AProperty, const QVariant& AValue) {
    if (AProperty.isEnumType()) {
        // Enumerations come before the switch on the value's type, so that the key is shown and
        // not a number. Flags give their keys joined, as in "AlignLeft|AlignTop"; a plain value
        // without a key gives an empty text.
        const QMetaEnum e = AProperty.enumerator();
        const int value = AValue.toInt();
        return QString::fromLatin1(AProperty.isFlagType() ? e.valueToKeys(value)
                                                          : QByteArray(e.valueToKey(value)));
    }
    switch (AValue.metaType().id()) {
    case QMetaType::Bool:
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QSize: {
        const QSize s = AValue.toSize();
        return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = AValue.toPoint();
        return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    }
    case QMetaType::QRect: {
        // A rectangle at 10, 20 that is 300 wide and 40 high reads "(10, 20) 300 x 40".
        const QRect r = AValue.toRect();
        return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QColor:
        return AValue.value<QColor>().name(QColor::HexArgb);
    case QMetaType::QFont:
        return AValue.value<QFont>().toString();
    default:
        break;
    }
    // A type with no conversion to text shows its type name: a size policy appears as
    // "<QSizePolicy>".
    if (AValue.canConvert<QString>()) return AValue.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(AValue.metaType().name()));
}

} // namespace

void TPropertyModel::SetObject(QObject* AObject) {
    beginResetModel();
    // The former object's connection has to go, or its later end would reset the table while it
    // shows another object. It also keeps a repeated call with the same object from connecting
    // twice.
    if (FObject) disconnect(FObject, &QObject::destroyed, this, nullptr);
    FObject = AObject;
    // An object that goes while it is shown leaves an empty table, not rows of a freed object.
    if (FObject)
        connect(FObject, &QObject::destroyed, this, [this] {
            // Qt clears the QPointer before it emits destroyed, so the views that ask again after
            // this reset get a row count of 0.
            beginResetModel();
            endResetModel();
        });
    endResetModel();
}

// An index outside the meta-object's range gives an invalid property as well; data tests for that,
// and IsEditable refuses it as not writable.
QMetaProperty TPropertyModel::Property(int AiRow) const {
    return FObject ? FObject->metaObject()->property(AiRow) : QMetaProperty();
}

int TPropertyModel::RowOf(const QString& AsName) const {
    return FObject ? FObject->metaObject()->indexOfProperty(AsName.toLatin1().constData()) : -1;
}

int TPropertyModel::rowCount(const QModelIndex& AParent) const {
    return FObject && !AParent.isValid() ? FObject->metaObject()->propertyCount() : 0;
}

int TPropertyModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : colCount;
}

QVariant TPropertyModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    return ASection == colName ? QStringLiteral("Property") : QStringLiteral("Value");
}

QVariant TPropertyModel::data(const QModelIndex& AIndex, int ARole) const {
    const QMetaProperty property = Property(AIndex.row());
    if (!FObject || !property.isValid()) return {};
    if (AIndex.column() == colName)
        return ARole == Qt::DisplayRole ? QVariant(QString::fromLatin1(property.name())) : QVariant();
    const QVariant value = property.read(FObject);
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return ValueText(property, value);
    case Qt::EditRole:
        // An enumeration is handed over as its number, which setEditorData looks up among the
        // combo's item data. Other values keep their type, from which Qt picks the editor.
        return IsEnum(property) ? QVariant(value.toInt()) : value;
    default:
        return {};
    }
}

Qt::ItemFlags TPropertyModel::flags(const QModelIndex& AIndex) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (AIndex.column() == colValue && IsEditable(Property(AIndex.row()))) f |= Qt::ItemIsEditable;
    return f;
}

bool TPropertyModel::WriteValue(int AiRow, const QVariant& AValue) {
    const QMetaProperty property = Property(AiRow);
    if (!FObject || !IsEditable(property)) return false;
    bool ok = false;
    auto* widget = qobject_cast<QWidget*>(FObject.data());
    // This branch reports success without asking for a result, whereas the ordinary write returns
    // Qt's verdict on whether the value could be converted and set.
    if (widget && qstrcmp(property.name(), "visible") == 0 && ToolBarActionOf(widget)) {
        SetWidgetShown(widget, AValue.toBool());
        ok = true;
    } else {
        ok = property.write(FObject, AValue);
    }
    // One property may move others (visible, enabled, geometry): everything is read again.
    Refresh();
    return ok;
}

bool TPropertyModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
    if (ARole != Qt::EditRole || AIndex.column() != colValue) return false;
    return WriteValue(AIndex.row(), AValue);
}

void TPropertyModel::Refresh() {
    // An empty table has no last row to name, hence the test. With 60 rows the signal covers rows
    // 0 to 59 of the value column; names do not change.
    if (rowCount() > 0) emit dataChanged(index(0, colValue), index(rowCount() - 1, colValue));
}

QWidget* TPropertyDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                                         const QModelIndex& AIndex) const {
    // The cast fails if a proxy model sits between view and model, and the property then gets Qt's
    // own editor. The same test stands in all three delegate methods, so that they agree on which
    // rows use the combo.
    const auto* model = qobject_cast<const TPropertyModel*>(AIndex.model());
    const QMetaProperty property = model ? model->Property(AIndex.row()) : QMetaProperty();
    if (!IsEnum(property)) return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    auto* combo = new QComboBox(AParent);
    const QMetaEnum e = property.enumerator();
    for (int i = 0; i < e.keyCount(); ++i)
        combo->addItem(QString::fromLatin1(e.key(i)), e.value(i));
    return combo;
}

void TPropertyDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
    auto* combo = qobject_cast<QComboBox*>(AEditor);
    const auto* model = qobject_cast<const TPropertyModel*>(AIndex.model());
    if (combo && model && IsEnum(model->Property(AIndex.row()))) {
        // The match is by number, not by position in the list. Where two keys share a value, the
        // first one is selected.
        combo->setCurrentIndex(combo->findData(AIndex.data(Qt::EditRole)));
        return;
    }
    QStyledItemDelegate::setEditorData(AEditor, AIndex);
}

void TPropertyDelegate::setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                                     const QModelIndex& AIndex) const {
    auto* combo = qobject_cast<QComboBox*>(AEditor);
    const auto* model = qobject_cast<const TPropertyModel*>(AModel);
    if (combo && model && IsEnum(model->Property(AIndex.row()))) {
        AModel->setData(AIndex, combo->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
}

TPropertyInspector::TPropertyInspector(QWidget* AParent)
    : QTableView(AParent), FModel(new TPropertyModel(this)) {
    // The model is set before the header is sized, as column 0 does not exist until then. Model
    // and delegate are children of the view and are deleted with it.
    setModel(FModel);
    setItemDelegate(new TPropertyDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->resizeSection(colName, RowHeaderWidth);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
}

void TPropertyInspector::SetObject(QObject* AObject) {
    FModel->SetObject(AObject);
    // A width the user has dragged the name column to is given up with each new object.
    horizontalHeader()->resizeSection(colName, RowHeaderWidth);
}
