#include "ReceivedName.h"

#include <QCoreApplication>
#include <QFile>

namespace zelvo {

namespace {

constexpr int MaxComponentBytes = 255; // NAME_MAX of the usual Linux file systems

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Embedding, override and isolate characters reorder what follows them on
// screen: "invoice\u202Efdp.exe" shows as "invoiceexe.pdf".  The marks
// (U+200E, U+200F, U+061C) are let through: they only act as one letter of
// their direction, and names in right-to-left scripts carry them.
bool hasDirectionOverride(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

} // namespace

QStringList ReceivedName::components(const QString &name, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QStringList();
    };
    if (name.isEmpty())
        return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名为空"));
    if (hasControlCharacter(name))
        return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名含有控制字符"));
    if (hasDirectionOverride(name))
        return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名含有改变文字方向的字符"));
    // Either slash separates folders.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name.at(i) == QLatin1Char('\\') || name.at(i) == QLatin1Char('/')) {
            parts.append(name.mid(start, i - start));
            start = i + 1;
        }
    }
    const QString &first = parts.first();
    const auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    };
    if (first.size() >= 2 && isAsciiLetter(first.at(0)) && first.at(1) == QLatin1Char(':'))
        return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名带有盘符：") + name);
    for (const QString &part : parts) {
        if (part.isEmpty())
            return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名含有空的路径部分：") + name);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名含有“.”或“..”：") + name);
        if (QFile::encodeName(part).size() > MaxComponentBytes)
            return refuse(QCoreApplication::translate("zelvo::ReceivedName", "收到的文件名太长"));
    }
    return parts;
}

} // namespace zelvo
