#include "ProgressBar.h"

#include <QtGlobal>

namespace zelvo::ui {

ProgressBar::ProgressBar(const QString &layoutName, QWidget *parent, const QRect &geometry)
    : QProgressBar(parent)
{
    setObjectName(layoutName);
    setGeometry(geometry);
    setOrientation(Qt::Horizontal);
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void ProgressBar::setPosition(int position)
{
    m_position = qBound(0, position, 32767);
    // QProgressBar ignores values outside its range, so draw the clipped one.
    setValue(qMin(m_position, maximum()));
}

} // namespace zelvo::ui
