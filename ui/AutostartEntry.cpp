/*
 * Writes, checks and removes a desktop entry file in the user's autostart folder. turnOn builds
 * the text with contents(), which escapes each string value and builds the Exec line through
 * execLine: each argument is first quoted where needed, then the joined line is escaped for the
 * file's string syntax. QSaveFile only replaces the file on commit, so a failed write leaves an
 * earlier entry whole.
 */
#include "AutostartEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zelvo::ui {

namespace {

// Characters that make an Exec argument need quotes in a desktop entry
// file: whitespace, quotes and the shell's special characters.
const QString Reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// For example, /home/a b/x gains quotes because of the space, 50% becomes 50%% without quotes, and
// an empty argument becomes "" so it still counts as one argument.
QString quotedArgument(const QString &argument)
{
    QString text = argument;
    // A literal percent sign is doubled: % starts a field code.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text)
        needsQuotes = needsQuotes || Reserved.contains(c);
    if (!needsQuotes)
        return text;
    QString quoted;
    for (const QChar c : text) {
        // Inside double quotes only these four characters keep a special meaning, so only they
        // take a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A desktop file's string values escape backslashes and line breaks.
QString escapedValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

} // namespace

AutostartEntry::AutostartEntry(QString fileName, QString program, Texts texts)
    : m_fileName(std::move(fileName))
    , m_program(std::move(program))
    , m_texts(std::move(texts))
{
}

QString AutostartEntry::path() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + m_fileName + QStringLiteral(".desktop");
}

bool AutostartEntry::isOn() const
{
    return QFileInfo::exists(path());
}

bool AutostartEntry::turnOn(const QStringList &arguments)
{
    if (!QDir().mkpath(QFileInfo(path()).absolutePath()))
        return false;
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(contents(arguments).toUtf8());
    return file.commit();
}

bool AutostartEntry::turnOff()
{
    // An entry that is already absent counts as off, so turning off twice succeeds.
    return !isOn() || QFile::remove(path());
}

QString AutostartEntry::execLine(const QStringList &command)
{
    QStringList parts;
    for (const QString &argument : command)
        parts.append(quotedArgument(argument));
    // Escaping after quoting doubles the backslashes that quotedArgument added: the argument a"b
    // becomes "a\"b" and then "a\\"b" in the file.
    return escapedValue(parts.join(QLatin1Char(' ')));
}

QString AutostartEntry::contents(const QStringList &arguments) const
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapedValue(m_texts.name) + QLatin1Char('\n');
    // The localized and optional keys are written only when given, while Name is written even when
    // empty.
    if (!m_texts.nameZh.isEmpty())
        text += QStringLiteral("Name[zh_CN]=") + escapedValue(m_texts.nameZh) + QLatin1Char('\n');
    if (!m_texts.comment.isEmpty())
        text += QStringLiteral("Comment=") + escapedValue(m_texts.comment) + QLatin1Char('\n');
    if (!m_texts.commentZh.isEmpty())
        text += QStringLiteral("Comment[zh_CN]=") + escapedValue(m_texts.commentZh) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execLine(QStringList{m_program} + arguments) + QLatin1Char('\n');
    if (!m_texts.icon.isEmpty())
        text += QStringLiteral("Icon=") + escapedValue(m_texts.icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text;
}

} // namespace zelvo::ui
