#pragma once

#include <QProgressBar>

namespace zelvo::ui {

// Range 0..100.  The position keeps any value from 0 to 32767 (values
// outside are clipped to that range) and is drawn clipped to 0..100.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    ProgressBar(const QString &layoutName, QWidget *parent, const QRect &geometry);

    void setPosition(int position);
    int position() const { return m_position; }

private:
    int m_position = 0;
};

} // namespace zelvo::ui
