#include "SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace zelvo {

QString SystemErrorText::describe(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("文件系统是只读的");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    default:
        // glibc's strerror keeps unknown values' text per thread, so this is
        // safe outside the main thread too.  The text is in the locale's
        // encoding when a translation is installed.
        return QString::fromLocal8Bit(std::strerror(errnoValue));
    }
}

QString SystemErrorText::lastError()
{
    const int saved = errno;
    return describe(saved);
}

} // namespace zelvo
