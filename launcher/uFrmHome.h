#pragma once
// The launcher's window: four model buttons, the automatic-choice box and "确 定". It opens on the stored
// model and automatic choice, keeps the chosen model in iHomeSelect and, on "确 定", starts that model's
// tool and closes (or says why the tool could not be started and stays open).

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
    using TMessage = std::function<void(const QString& AsText)>;

    explicit TFrmmain(TStartProgram AStartProgram, TMessage AMessage = {}, QWidget* AParent = nullptr);
    ~TFrmmain() override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void RadioButtonClick(QRadioButton* ASender);
    void cxButton1Click();

    std::unique_ptr<Ui::TFrmmain> ui;
    TStartProgram FStartProgram;
    TMessage FMessage;
    bool FbShown = false;
};
