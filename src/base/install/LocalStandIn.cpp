#include "base/install/LocalStandIn.h"

#include <QDeadlineTimer>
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

bool LocalStandIn::start(const QStringList& options, int timeoutMs) {
    stop();
    m_failure.clear();
    m_pending.clear();
    m_options = options;
    QStringList args = options;
    args << QStringLiteral("--journal") << QStringLiteral("--end-with-stdin")
         << QStringLiteral("--cert") << m_certs.serverPem << QStringLiteral("--key")
         << m_certs.serverKey << QString::number(m_port);
    m_process.start(m_program, args, QIODevice::ReadWrite);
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
        m_failure = m_process.state() == QProcess::Running
                        ? QStringLiteral("模拟服务 %1 秒内没有开始服务").arg(timeoutMs / 1000)
                        : QStringLiteral("模拟服务启动后即退出（端口 %1 可能已被占用）")
                              .arg(m_port ? QString::number(m_port) : QStringLiteral("任意"));
        stop();
        return false;
    }
    return true;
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
            }
            continue;
        }
        emit journaled(line);
    }
}
