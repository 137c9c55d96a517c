#include "base/install/LocalStandIn.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>

LocalStandIn::LocalStandIn(QString program, StandInCerts certs, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_certs(std::move(certs)) {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // It draws its captchas without a display, and takes no plugin meant for the window.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QT_QPA_GENERIC_PLUGINS"));
    m_process.setProcessEnvironment(environment);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &LocalStandIn::readLines);
}

LocalStandIn::~LocalStandIn() {
    stop();
}

QString LocalStandIn::baseAddress() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

void LocalStandIn::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Its input closed is its sign to end; a stand-in that does not is ended.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    m_serving = false;
}

QStringList LocalStandIn::arguments() const {
    return m_options + QStringList{QStringLiteral("--journal"), QStringLiteral("--end-with-stdin"),
                                   QStringLiteral("--cert"),    m_certs.serverPem,
                                   QStringLiteral("--key"),     m_certs.serverKey,
                                   QString::number(m_port)};
}

QString LocalStandIn::startFailure(int timeoutMs) const {
    return m_process.state() == QProcess::Running
               ? QStringLiteral("模拟服务 %1 秒内没有开始服务").arg(timeoutMs / 1000)
               : QStringLiteral("模拟服务启动后即退出（端口 %1 可能已被占用）")
                     .arg(m_port ? QString::number(m_port) : QStringLiteral("任意"));
}

bool LocalStandIn::start(const QStringList& options, int timeoutMs) {
    stop();
    m_failure.clear();
    m_pending.clear();
    m_options = options;
    m_process.start(m_program, arguments(), QIODevice::ReadWrite);
    const QDeadlineTimer deadline(timeoutMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        m_failure = QStringLiteral("无法启动 %1").arg(m_program);
        return false;
    }
    while (!m_serving && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readLines();
    }
    if (!m_serving) {
        m_failure = startFailure(timeoutMs);
        stop();
        return false;
    }
    return true;
}

QCoro::Task<bool> LocalStandIn::restart(QStringList options, int timeoutMs) {
    QPointer<LocalStandIn> alive(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!co_await qCoro(m_process).waitForFinished(std::chrono::milliseconds(3000)) && alive) {
            m_process.kill();
            co_await qCoro(m_process).waitForFinished(std::chrono::milliseconds(3000));
        }
        if (!alive)
            co_return false;
    }
    m_serving = false;
    m_failure.clear();
    m_pending.clear();
    m_options = std::move(options);
    // Settled by its line "serving", or by its end before it.
    const QMetaObject::Connection ended = connect(&m_process, &QProcess::finished, this, [this] {
        if (!m_serving)
            emit startSettled(false);
    });
    m_process.start(m_program, arguments(), QIODevice::ReadWrite);
    const std::optional<bool> settled =
        co_await qCoro(this, &LocalStandIn::startSettled, std::chrono::milliseconds(timeoutMs));
    if (!alive)
        co_return false;
    disconnect(ended);
    if (m_serving)
        co_return true;
    m_failure = settled.has_value() || m_process.state() != QProcess::NotRunning
                    ? startFailure(timeoutMs)
                    : QStringLiteral("无法启动 %1").arg(m_program);
    if (m_process.error() == QProcess::FailedToStart)
        m_failure = QStringLiteral("无法启动 %1").arg(m_program);
    stop();
    co_return false;
}

void LocalStandIn::readLines() {
    m_pending += m_process.readAllStandardOutput();
    // A stand-in that never ends its line is not ours to hold in memory.
    if (m_pending.size() > 1 << 20)
        m_pending.clear();
    static const QRegularExpression serving(
        QStringLiteral("^zembrit-sim: serving https://127\\.0\\.0\\.1:(\\d+)"));
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (!m_serving) {
            const auto match = serving.match(line);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                m_serving = m_port != 0;
                if (m_serving)
                    emit startSettled(true);
            }
            continue;
        }
        emit journaled(line);
    }
}
