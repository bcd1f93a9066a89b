#pragma once

// A virtual display (Xvfb) for the tests that start the real program with its
// window; it ends with the test.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

class TelaVirtual {
public:
    ~TelaVirtual() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }

    // Starts the display: empty text once it runs (display() names it),
    // otherwise why not.
    QString inicia() {
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1024x768x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb_.waitForStarted(10000)) {
            return QStringLiteral("Xvfb is needed (scripts/install-deps.sh installs it)");
        }
        const QDeadlineTimer prazo(10000);
        while (!xvfb_.canReadLine()) {
            if (prazo.hasExpired() || !xvfb_.waitForReadyRead(int(prazo.remainingTime()))) {
                if (!xvfb_.canReadLine()) return QStringLiteral("Xvfb did not name its display");
            }
        }
        display_ = u':' + QString::fromLatin1(xvfb_.readLine()).trimmed();
        return {};
    }
    const QString& display() const { return display_; }

private:
    QProcess xvfb_;
    QString display_;
};
