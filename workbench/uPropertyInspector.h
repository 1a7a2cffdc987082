#pragma once
// A property editor over the meta-object properties of one live object: every property with its value, and
// an editor for the values that can be typed or chosen (booleans, numbers, texts, enumerations). A value
// written here goes straight to the object. A tool bar item's visibility is written through its bar action,
// so the bar lays it out.

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

// The properties of an object as rows: name, value.
class TPropertyModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetObject(QObject* AObject);
    QObject* Object() const { return FObject; }
    // The row of the named property, or -1.
    int RowOf(const QString& AsName) const;
    // The meta property of a row (invalid without an object).
    QMetaProperty Property(int AiRow) const;
    // Writes a value as the editor does; false when the property cannot take it.
    bool WriteValue(int AiRow, const QVariant& AValue);
    // Reads every value again (after a write, or when the object changed behind our back).
    void Refresh();

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override;

private:
    QPointer<QObject> FObject;
};

// Enumerations are chosen from their keys; everything else gets Qt's editor for its type.
class TPropertyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const override;
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override;
};

class TPropertyInspector : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeaderWidth = 134;

    explicit TPropertyInspector(QWidget* AParent = nullptr);
    void SetObject(QObject* AObject);
    QObject* Object() const { return FModel->Object(); }
    TPropertyModel* Model() const { return FModel; }

private:
    TPropertyModel* FModel;
};
