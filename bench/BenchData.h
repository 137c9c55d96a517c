#pragma once

#include <QByteArray>
#include <QString>

// Invented answers and files of realistic shape and size, made fresh by each run.
namespace bench {

// A station file of `count` records, GBK-encoded, in the shipped file's format.
QByteArray StationFile(int count);

// A train-list answer of `count` trains.
QString TrainListAnswer(int count);

// A remaining-ticket answer of `count` lines, each a train with its markup and booking button.
QString LeftTicketAnswer(int count);

} // namespace bench
