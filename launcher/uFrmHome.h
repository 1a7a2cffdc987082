#pragma once
// The launcher's window: four model buttons, the automatic-choice box and "确 定". It keeps the chosen
// model in iHomeSelect and, on "确 定", starts that model's tool and closes.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class TFrmmain;
}
class QRadioButton;

class TFrmmain : public QDialog {
    Q_OBJECT
public:
    // Starts a tool: program path and arguments. Tests record the start instead.
    using TStartProgram = std::function<bool(const QString& AsProgram, const QStringList& AArgs)>;

    explicit TFrmmain(TStartProgram AStartProgram, QWidget* AParent = nullptr);
    ~TFrmmain() override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void RadioButtonClick(QRadioButton* ASender);
    void cxButton1Click();

    std::unique_ptr<Ui::TFrmmain> ui;
    TStartProgram FStartProgram;
    bool FbShown = false;
};
