#pragma once

#include "base/booking/Route.h"
#include "base/query/StationSearch.h"

#include <QObject>
#include <QString>

class TrainPanel;
class QComboBox;
class QCompleter;

// The station lists, the route choice and the travel date.
class RouteSelection : public QObject {
    Q_OBJECT
  public:
    explicit RouteSelection(TrainPanel& panel, QObject* parent = nullptr);

    // Fills the four lists from the station file; false when the file could not be used. A list
    // that two of the boxes show is filled once.
    bool LoadStations(const QString& stationFile, QComboBox* fromNames, QComboBox* fromCodes,
                      QComboBox* toNames, QComboBox* toCodes, QString* error = nullptr);
    // The route and date as the boxes show them.
    RouteChoice route() const;

    void cmbFrom_Click();
    void cmbTo_Click();
    void picSwitch_Click();
    void dtpDate_Change();

    // Text in a name box that is exactly a listed station's name, or the name, full pinyin or
    // initials of exactly one station, chooses that station, as a pick from the list does. False
    // when the text names no station.
    bool ChooseTypedName(QComboBox* box);
    // Both boxes name stations (typed names chosen); otherwise a notice names the side, the
    // focus goes to its box, and the caller sends nothing.
    bool RouteReady();

  signals:
    // A station or the date was chosen.
    void routeChosen(const RouteChoice& route);

  protected:
    // Arrow keys in a name box step over the other side's station.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void offerMatches(QComboBox* box, QCompleter* completer, const QString& typed);

    TrainPanel& m_panel;
    StationKeys m_keys;
};
