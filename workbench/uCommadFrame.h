#pragma once
// One row of the batch command list: chosen, command, Hex, Enter, the row number and the delay.

#include "workbench/uCmdListFile.h"

#include <QFrame>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class TCommandFrame;
}

class TCommandFrame : public QFrame {
    Q_OBJECT
public:
    // AiIndex 0..23: named "C" + index, tagged with the index, numbered index + 1 on screen.
    explicit TCommandFrame(int AiIndex, QWidget* AParent = nullptr);
    ~TCommandFrame() override;

    int Tag() const { return FiTag; }

    QCheckBox* cxCheckBoxChoose() const;
    QLineEdit* cxTextEditCommand() const;
    QCheckBox* cxCheckBoxHex() const;
    QCheckBox* cxCheckBoxEnter() const;
    QPushButton* cxButtonNo() const;
    QLineEdit* cxTextEditDelay() const;

    // Not chosen, empty command, Hex and Enter off, empty delay.
    void Reset();
    TCmdRowData Data() const;
    void SetData(const TCmdRowData& AData);

private:
    std::unique_ptr<Ui::TCommandFrame> ui;
    int FiTag;
};
