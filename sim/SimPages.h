#pragma once

// The shapes the service answers in: HTML pages, short JSON texts, the refusal pages.

#include "SimForm.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace zsim::detail {

struct Answer {
    int status = 200;
    QByteArray contentType = "text/html;charset=UTF-8";
    QList<QPair<QByteArray, QByteArray>> headers; // besides the ones every answer carries
    QByteArray body;
    // Where Fault::CutShort ends the body: this many bytes after the end of the last
    // occurrence of the marker. An empty marker halves the body instead.
    QByteArray cutMarker;
    int cutExtra = 0;
    Refusal refusal; // for the journal; empty when the request was served
};

// Sets the refusal of an answer and hands the answer back.
Answer refused(Answer a, const Refusal& why);

QString u(const char* utf8);
QString jsonText(QString s);
QString htmlText(QString s);

Answer html(const QString& title, const QString& body, QByteArray cutMarker = {}, int cutExtra = 0);
Answer json(const QString& text, QByteArray cutMarker = {}, int cutExtra = 0);
Answer errMsg(const QString& text);
// A page whose script carries `var message = "..."`.
Answer messagePage(const QString& text);
Answer loginRefusal(const QString& text);
Answer forbidden();
Answer badRequest(const QString& why);
// The page of a service too loaded to answer: "系统忙，请稍后再试！".
Answer busyPage();
Answer notFound();
// What a signed-out visitor gets where a signed-in page was asked for.
Answer loginPage();

extern const QString kNotSignedIn;

} // namespace zsim::detail
