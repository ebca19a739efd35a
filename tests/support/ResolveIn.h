#pragma once

#include <QString>
#include <QStringList>

#include "SaveFolderPath.h"

namespace zelvo {

// The folders of a name below the save directory at saveRoot, opened for
// this one call, as the receiver resolves them.
inline SaveFolderPath::Result resolveIn(const QString &saveRoot, const QStringList &folders,
                                        const QString &shownName = QString())
{
    return SaveFolderPath::resolve(SaveFolderPath::openRoot(saveRoot), folders, shownName);
}

} // namespace zelvo
