#pragma once

#include <QStringList>

#include "TransferView.h"

namespace zelvo::bench {

// What the sender and receiver show, kept as cheap as a view can be: the
// benchmark measures the engine, not the painting of a window.  Problems
// are kept so that a run that went wrong says why.
class BenchView : public TransferView {
public:
    void setTransferStatus(const QString &) override {}
    void setProgress(int percent) override { m_progress = percent; }
    void resetProgress() override { m_progress = 0; }
    void setTransferButtonsEnabled(bool) override {}
    void reportProblem(const QString &text) override { m_problems.append(text); }

    int progress() const { return m_progress; }
    const QStringList &problems() const { return m_problems; }

private:
    int m_progress = 0;
    QStringList m_problems;
};

} // namespace zelvo::bench
