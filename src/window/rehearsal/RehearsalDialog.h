#pragma once

#include "base/rehearsal/Rehearsal.h"

#include <QDialog>

class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QSpinBox;

// 演练开售: the sale second on the stand-in's clock, how far that clock is off, how busy the
// service is and which watched trains get seats. 开始演练 is taken only for a plan that can be
// rehearsed; otherwise the box says why and stays.
class RehearsalDialog : public QDialog {
    Q_OBJECT
  public:
    RehearsalDialog(const QList<RehearsalTrain>& trains, qint64 ourNowMs, QWidget* parent);

    // As the boxes show it now.
    RehearsalPlan plan() const;

  private:
    void tryStart();

    QList<RehearsalTrain> m_trains;
    QDateTimeEdit* m_sale = nullptr;
    QDoubleSpinBox* m_offset = nullptr;
    QSpinBox* m_busy = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_problem = nullptr;
};
