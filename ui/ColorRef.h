#pragma once

#include <QColor>
#include <QtGlobal>

namespace zelvo::ui {

// Layout colours are written as COLORREF values 0x00BBGGRR.
inline QColor fromColorRef(quint32 bbggrr)
{
    return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

inline quint32 toColorRef(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

} // namespace zelvo::ui
