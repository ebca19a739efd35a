#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "TransferView.h"

namespace zelvo::ui {

class GroupBox;
class ProgressBar;
class TransparentLabel;

// Shows the sender's and receiver's state on a window's units: the transfer
// status label, the progress bar, the progress group box's caption and the
// units a transfer disables.  Problems appear in the transfer status label
// (red) and stay in its tooltip, so nothing modal stops a transfer.
class UnitTransferView : public zelvo::TransferView {
public:
    UnitTransferView(TransparentLabel &statusLabel, ProgressBar &bar, GroupBox &progressBox,
                     QList<QWidget *> lockedUnits);

    void setTransferStatus(const QString &text) override;
    void setProgress(int percent) override;
    void resetProgress() override;
    void setTransferButtonsEnabled(bool enabled) override;
    void reportProblem(const QString &text) override;

    QString lastProblem() const { return m_lastProblem; }

private:
    TransparentLabel &m_status;
    ProgressBar &m_bar;
    GroupBox &m_box;
    QList<QPointer<QWidget>> m_locked;
    quint32 m_statusColor;
    QString m_lastProblem;
};

} // namespace zelvo::ui
