#include "SystemErrorText.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

namespace zelvo {

QString SystemErrorText::describe(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
        return QCoreApplication::translate("zelvo::SystemErrorText", "磁盘空间不足");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("zelvo::SystemErrorText", "没有权限");
    case EROFS:
        return QCoreApplication::translate("zelvo::SystemErrorText", "文件系统是只读的");
    case ENOENT:
        return QCoreApplication::translate("zelvo::SystemErrorText", "文件夹不存在");
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate("zelvo::SystemErrorText", "打开的文件太多");
    case EDQUOT:
        return QCoreApplication::translate("zelvo::SystemErrorText", "超出磁盘配额");
    case ENAMETOOLONG:
        return QCoreApplication::translate("zelvo::SystemErrorText", "文件名太长");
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
