#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "TransferSession.h"

class QWidget;

namespace zelvo::ui {

class GroupBox;
class ListBox;
class ProgressBar;
class TransparentLabel;

// Shows a transfer session on a window's units and takes the window's drops
// to it: the transfer status label, the progress bar and the progress group
// box's caption, the units a transfer locks, the name list and the path
// list that display the send queue.  Problems appear in the transfer status
// label (red) and stay in its tooltip, so nothing modal stops a transfer.
// Both programs' windows use it; they differ only in their texts and in
// which units a transfer locks.
class TransferSessionView : public QObject {
    Q_OBJECT
public:
    struct Units {
        TransparentLabel *statusLabel = nullptr; // transfer status label
        ProgressBar *progressBar = nullptr;
        GroupBox *progressBox = nullptr;
        ListBox *nameList = nullptr;
        ListBox *pathList = nullptr;
        QList<QWidget *> lockedUnits; // what a transfer disables
    };
    // The refusals a drop can meet, in the program's own words.
    struct Texts {
        QString notConnected;
        QString receiving;
    };

    TransferSessionView(TransferSession &session, const Units &units, const Texts &texts,
                        std::function<void(const QString &)> messageBox, QObject *parent = nullptr);

    // A drop (or any other way of choosing files): one text, a single path
    // or every path followed by CR LF.  Refused with a message when the
    // session is not connected or is receiving; otherwise every file is
    // queued, and what gave nothing is told once the rest is on its way.
    void offerDropText(const QString &text);

    QString lastProblem() const { return m_lastProblem; }
    // The units a transfer holds are locked.
    bool isLocked() const { return m_locked; }

Q_SIGNALS:
    void lockChanged(bool locked);

private:
    void showStarted(TransferDirection direction, const QString &name);
    void showProgress(const TransferProgress &progress);
    void resetProgress();
    void showProblem(const QString &text);
    void setLocked(bool locked);

    TransferSession &m_session;
    Units m_units;
    Texts m_texts;
    std::function<void(const QString &)> m_messageBox;
    quint32 m_statusColor;
    QString m_lastProblem;
    bool m_locked = false;
};

} // namespace zelvo::ui
