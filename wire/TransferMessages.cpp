/*
 * Builds the legacy wire's name and size messages, each a marker followed directly by its value.
 */
#include "TransferMessages.h"

namespace zelvo {

QByteArray TransferMessages::nameMessage(const QByteArray &gbkName)
{
    // Nothing ends the name: the reader takes it up to the size marker that follows.
    return nameMarker() + gbkName;
}

QByteArray TransferMessages::sizeMessage(qint64 size)
{
    return sizeMarker() + QByteArray::number(size);
}

} // namespace zelvo
