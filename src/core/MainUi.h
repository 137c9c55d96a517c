/*
 * Gathers raw pointers to the main window's widgets and timers in one record and declares the
 * table that describes the train list's columns. The record creates and deletes nothing: each
 * pointer starts null and has to be filled in before use. A copy of the record refers to the same
 * widgets, and a pointer does not turn null when its widget is destroyed.
 */
#pragma once

#include "core/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

// Pointers to every control of the main window, shared by the subsystem controllers.
struct MainUi {
    QTabWidget* stbConfig = nullptr;

    QGroupBox* fraLogin = nullptr;
    QLabel* lblUID = nullptr;
    QLineEdit* txtUID = nullptr;
    QLabel* lblPWD = nullptr;
    QLineEdit* txtPWD = nullptr;
    QLabel* lblRandCode = nullptr;
    QLineEdit* txtRandCode = nullptr;
    // A ClickLabel, unlike a plain QLabel, emits clicked on a left click and on Space or Enter.
    ClickLabel* picRandCode = nullptr;
    QPushButton* cmdLogin = nullptr;
    QLabel* lblTorrent = nullptr;

    QGroupBox* fraOrder = nullptr;
    QLabel* lblPassEngerName = nullptr;
    QLineEdit* txtPassEngerName = nullptr;
    QLabel* lblPassEngerCardNO = nullptr;
    QLineEdit* txtPassEngerCardNO = nullptr;
    QLabel* lblMobileNO = nullptr;
    QLineEdit* txtMobileNO = nullptr;

    QGroupBox* fraCheCi = nullptr;
    QLabel* lblFrom = nullptr;
    QComboBox* cmbFrom = nullptr;
    QComboBox* cmbFromCode = nullptr;
    QLabel* lblTo = nullptr;
    QComboBox* cmbTo = nullptr;
    QComboBox* cmbToCode = nullptr;
    ClickLabel* picSwitch = nullptr;
    QLabel* lblDate = nullptr;
    QDateEdit* dtpDate = nullptr;
    QComboBox* cmbShiJian = nullptr;
    QPushButton* cmdQueryCheCi = nullptr;
    QTreeWidget* lstvCheCi = nullptr;
    QPushButton* cmdQuery = nullptr;
    QPushButton* cmdOrder = nullptr;
    QLabel* lblSeatType = nullptr;
    QComboBox* cmbSeatType = nullptr;
    QCheckBox* chkWatch = nullptr;
    QLabel* lblWatchSeconds = nullptr;
    QSpinBox* spnWatchSeconds = nullptr;
    QLabel* lblWatchState = nullptr;

    QGroupBox* fraConfirmTicket = nullptr;
    QGroupBox* Frame4 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QLabel* Label1 = nullptr;
    // These labels are separate widgets from the input fields under fraOrder; editing an input
    // does not change them by itself.
    QLabel* lblPassEngerName1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblPassEngerCardNO1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblMobileNO1 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* lblCheCi = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* lblTrainDate = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* lblTicketNumber = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* lblFromStation = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* lblToStation = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* lblSeatType1 = nullptr;
    QLineEdit* txtPostRandCode = nullptr;
    ClickLabel* picPostRandCode = nullptr;
    QPushButton* cmdPostOrder = nullptr;
    QPushButton* cmdConfirmOrder = nullptr;
    QPushButton* cmdTermination = nullptr;
    QPushButton* cmdCancel = nullptr;
    QCheckBox* chkAutoTry = nullptr;
    QLabel* lblTicketState = nullptr;

    QGroupBox* fraParameter = nullptr;
    QPlainTextEdit* txtParameter = nullptr;
    QGroupBox* fraOutPut = nullptr;
    QPlainTextEdit* txtDebugPrint = nullptr;

    QStatusBar* SB = nullptr;
    // Held as plain QLabel pointers, so the width setters of StatusPanel cannot be reached through
    // them.
    QLabel* SB_Panel1 = nullptr;
    QLabel* SB_Panel2 = nullptr;
    QLabel* SB_Panel3 = nullptr;

    // Plain pointers as well: no interval is set and nothing is started here.
    QTimer* tmrLisen = nullptr;
    QTimer* tmrConfirrmControl = nullptr;
};

// Column keys and captions of the train list, in order.
struct TrainColumn {
    // Neither string is owned, so both must outlive the table, as string literals do.
    const char* key;
    const char* caption;
};
// The size is part of the declaration, so users can loop over the array without a separate count;
// the definition has to agree with it.
extern const TrainColumn kTrainColumns[19];
