/*
 * Stands in for the window: watch() connects a FileSender's or FileReceiver's signals to lambdas
 * that record the latest value and also append every change in order. Tests can then check both
 * the final state and the sequence. Skipped entries from the sender and failures from the receiver
 * both go into problems. The connections use the watched object as context, so they end when it is
 * destroyed. The FakeView must outlive it, since every lambda captures this.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "FileReceiver.h"
#include "FileSender.h"

namespace zelvo::test {

// Records what the sender and the receiver report, as the window shows it:
// the transfer status caption, the progress group box captions in order
// ("37%", "进度"), the calls that lock and free the units, the problems.
class FakeView {
public:
    void watch(FileSender &sender)
    {
        // The status becomes this caption followed by the file name, e.g. "正在发送文件：\r\na.txt".
        watchActivity(sender, QStringLiteral("正在发送文件：\r\n"));
        QObject::connect(&sender, &FileSender::entrySkipped, &sender,
                         [this](const QString &, const QString &reason) { problems.append(reason); });
    }
    void watch(FileReceiver &receiver)
    {
        watchActivity(receiver, QStringLiteral("正在接收文件：\r\n"));
        QObject::connect(&receiver, &FileReceiver::receiveFailed, &receiver,
                         [this](const QString &reason) { problems.append(reason); });
    }

    QString status;
    // Every status in order; a cleared status is recorded as an empty string.
    QStringList statuses;
    int progress = 0;
    QStringList captions;
    bool buttonsEnabled = true;
    QList<bool> buttonCalls;
    QStringList problems;

private:
    void watchActivity(TransferActivity &activity, const QString &caption)
    {
        QObject::connect(&activity, &TransferActivity::fileStarted, &activity,
                         [this, caption](const QString &name) { setStatus(caption + name); });
        QObject::connect(&activity, &TransferActivity::statusCleared, &activity, [this] { setStatus(QString()); });
        QObject::connect(&activity, &TransferActivity::progressChanged, &activity,
                         [this](const TransferProgress &p) {
                             // Clamped before recording, so a percent of 150 gives "150%" and -5
                             // gives "0%".
                             progress = qBound(0, p.percent, 32767);
                             captions.append(QString::number(progress) + QLatin1Char('%'));
                         });
        QObject::connect(&activity, &TransferActivity::progressReset, &activity, [this] {
            progress = 0;
            // A reset records the caption "进度", not "0%".
            captions.append(QStringLiteral("进度"));
        });
        QObject::connect(&activity, &TransferActivity::unitsLocked, &activity, [this](bool locked) {
            // A lock of true disables the buttons; buttonCalls keeps each enabled value in call
            // order.
            buttonsEnabled = !locked;
            buttonCalls.append(!locked);
        });
    }
    void setStatus(const QString &text)
    {
        status = text;
        statuses.append(text);
    }
};

} // namespace zelvo::test
