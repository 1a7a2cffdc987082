#pragma once
// The network transceiver: finds modules by broadcasting a search word on every local network, makes a
// device of each answer ("IP,MAC,NAME,VER") that remembers the peer address and port and the local address
// it came in on, sends AT texts as one datagram to exactly that peer from exactly that local address, and
// routes every datagram from a known peer to reply matching and every other one to the search-answer
// parser. Queueing, resending and matching are the common transceiver's. There is no configuration-mode
// handshake on the network: a handshake started on this transceiver ends in its failure line.
//
// A search answer from a listed module updates its device (address, name, version); a module that answers
// from another address of the same local network than before is the same device, moved there (on one
// network a MAC is one module; behind another local address the same MAC is another module, as two
// factory-fresh modules behind two network ports are). A module that answers from the address of another
// listed module takes that address over: the other device is marked and nothing is sent to it until it is
// found again. A device that did not answer a search, a refresh or a command is marked unreachable until
// it sends anything again. Each change raises the device-changed event.
//
// A found device gets the query list of the model set with SetDevModel (the model index the program was
// started with, unless set otherwise) before the new-device event, so reading it works as it does on the
// serial device.

#include "infra/uGlobals.h"
#include "link/uModelCmds.h"
#include "link/uTRX.h"
#include "link/uUdpSvr.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>

// The search settings handed over by SetTrxParam.
struct TrUdpTrxParam {
    QString _sSearchWord;
    std::uint16_t _iSearchPort = 48899;
    std::uint16_t _iBindPort = 48899; // filled like _iSearchPort; not read
    // How many devices the registry takes; answers beyond are dropped with one warning per search.
    int _iMaxDevices = DefaultMaxDevices;
};

class TUdpTrx : public TTrx {
    Q_OBJECT
public:
    explicit TUdpTrx(QObject* AOwner = nullptr);
    ~TUdpTrx() override;

    TUdpSvr* UdpSvr() const { return FUdpSvr; }
    QString sSearchWord() const { return FsSearchWord; }
    // Also replaces the search-answer parser.
    void SetsSearchWord(const QString& AsWord);
    std::uint16_t iSearchPort() const { return FiSearchPort; }
    void SetiSearchPort(std::uint16_t AiPort) { FiSearchPort = AiPort; }
    // The most devices the search answers make (at least 1); see TrUdpTrxParam.
    int MaxDevices() const { return FiMaxDevices; }
    void SetMaxDevices(int AiMax) { FiMaxDevices = std::max(1, AiMax); }
    // The model whose query list every new device gets (0: the family's general list).
    int DevModel() const { return FiDevModel; }
    void SetDevModel(int AiModel) { SetDevModel(FamilyOfModel(AiModel), AiModel); }
    // A tool of one family started without a model of its own still asks its family's words.
    void SetDevModel(TProductFamily AFamily, int AiModel) {
        FDevFamily = AFamily;
        FiDevModel = AiModel;
    }

    // One datagram to the device's peer, from its local address; the text through the system code page.
    void DoSendStrToDev(TDevice* ADev, const QString& AsStr) override;

    TDevice* GetCurrentDev() override;
    void SetCurrentDev(TDevice* ADev) override;
    QString GetDevsCaption() override;
    // Takes a TrUdpTrxParam; anything else is ignored.
    void SetTrxParam(const std::any& ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    // A new search out of every local network (SearchSent).
    void Search() override;
    // A search went out from these local addresses: answers from now on count for it. (Nothing went out
    // when the list is empty: the port is held, or the computer has no address.)
    void SearchSent(const QStringList& ALocalIps);
    // The search's wait is over: every device that did not answer it is marked unreachable, and for each
    // local address no module answered on, the log says so. Nothing when no search is under way.
    void EndSearch();
    // The search word to one device's address and port, from its local address; the number to hand to
    // EndDeviceSearch. A device whose address another module took is not searched (-1).
    int SearchDevice(TDevice* ADev);
    // The wait after SearchDevice is over: the device is marked unreachable unless it answered since.
    void EndDeviceSearch(TDevice* ADev, int AiAnswersBefore);
    // The searches made so far (the number of the one under way).
    int SearchNumber() const { return FiSearch; }
    TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;
    void RegisterOnNewDev(TNewDevEvent ANewDev) override { FOnNewDev = std::move(ANewDev); }
    void RegisterOnCanStatus(TRcvCanStatusEvent ARcvCanStatus) override {
        OnRcvCanStatus = std::move(ARcvCanStatus);
    }

    // A datagram arrived: the bytes as they came and the binding with the sender filled in.
    void UDPRead(const QByteArray& AData, const TSocketBinding& ABinding);

protected:
    // Logged as a hint: who sent it, how long it was, what waits.
    void UnmatchedRcv(TDevice* ADev, const QString& AsText, const TOrder* AWaiting) override;

private:
    void NewDev(TDevice* ADev);
    // A search answer (the text, its fields checked) from the binding's peer; AKnown is the device of that
    // peer, if any.
    void SearchAnswer(TDevice* AKnown, const TDeviceIdentity& AAnswer, const QString& AsText,
                      const TSocketBinding& ABinding);
    // The device answered a search; AsMovedFrom: where it answered from before, when it moved.
    void Answered(TDevice* ADev, const TDeviceIdentity& AAnswer, const QString& AsMovedFrom);
    // Another module (AsMac) answers from the device's address now.
    void AddressTaken(TDevice* ADev, const QString& AsMac);
    // Something came from the device.
    void Heard(TDevice* ADev);
    void DevChanged(TDevice* ADev);
    void LogHint(const QString& AsText);
    void LogWarn(const QString& AsText);
    // A search answer of a new module while the registry is full: dropped, with one warning per search.
    void RegistryFull();
    void StatusReport(TDevice* ADev, const QByteArray& AData);

    TUdpSvr* FUdpSvr;
    std::weak_ptr<TDevice> FCurrentDev;
    QString FsSearchWord;
    std::uint16_t FiSearchPort = 48899;
    int FiMaxDevices = DefaultMaxDevices;
    bool FbFullWarned = false;
    int FiSearch = 0;
    bool FbSearching = false;
    QStringList FSearchedFrom; // the local addresses the search under way went out from
    QSet<QString> FAnsweredOn; // the local addresses an answer to it came in on
    QSet<QString> FNobodyOn;   // those logged as answered on by nobody when its wait was over
    int FiDevModel = 0;
    TProductFamily FDevFamily = TProductFamily::pfA;
    TNewDevEvent FOnNewDev;
    TRcvCanStatusEvent OnRcvCanStatus;
    std::shared_ptr<IParseCan> FCanParse; // made at the first status report
};
