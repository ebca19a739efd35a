#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "TransferView.h"

namespace zelvo::test {

// Records what the sender and receiver show.  captions holds the progress
// group box captions in order ("37%", "进度").
class FakeView : public TransferView {
public:
    void setTransferStatus(const QString &text) override
    {
        status = text;
        statuses.append(text);
    }
    void setProgress(int percent) override
    {
        progress = qBound(0, percent, 32767);
        captions.append(QString::number(progress) + QLatin1Char('%'));
    }
    void resetProgress() override
    {
        progress = 0;
        captions.append(QStringLiteral("进度"));
    }
    void setTransferButtonsEnabled(bool enabled) override
    {
        buttonsEnabled = enabled;
        buttonCalls.append(enabled);
    }
    void reportProblem(const QString &text) override { problems.append(text); }

    QString status;
    QStringList statuses;
    int progress = 0;
    QStringList captions;
    bool buttonsEnabled = true;
    QList<bool> buttonCalls;
    QStringList problems;
};

} // namespace zelvo::test
