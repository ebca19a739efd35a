#include "IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

// Texts are kept as UTF-8 bytes, so no wide-character converter is needed.
#define SI_NO_CONVERSION
// Debian keeps the template bodies behind this switch.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <string>

namespace zelvo::settings {

namespace {

// UTF-8 store, one value per key, no multi-line values, no quote handling:
// the value is the raw text after "=".
struct Ini {
    CSimpleIniA data { true, false, false };
    Ini() { data.SetSpaces(false); data.SetQuotes(false); }
};

bool loadInto(Ini &ini, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return true;
    return ini.data.LoadData(bytes.constData(), size_t(bytes.size())) >= 0;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QString IniFile::read(const QString &section, const QString &key) const
{
    Ini ini;
    if (!loadInto(ini, m_path))
        return QString();
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const char *value = ini.data.GetValue(s.constData(), k.constData(), nullptr);
    return value ? QString::fromUtf8(value) : QString();
}

bool IniFile::write(const QString &section, const QString &key, const QString &value)
{
    // The file is line based: a line break inside a name or value would
    // cut the entry and turn its tail into other lines of the file, so
    // such an entry is refused and the file stays as it was.
    if (section.isEmpty() || key.isEmpty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)
        || section.contains(QLatin1Char(']')) || key.contains(QLatin1Char('=')))
        return false;

    Ini ini;
    if (QFile::exists(m_path) && !loadInto(ini, m_path))
        return false; // unreadable: do not replace it with a file of one key
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    if (ini.data.SetValue(s.constData(), k.constData(), v.constData()) < 0)
        return false;
    std::string out;
    if (ini.data.Save(out, false) < 0)
        return false;

    // Write a new file and put it in place whole, so a failed write never
    // leaves half a settings file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out.data(), qint64(out.size())) != qint64(out.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace zelvo::settings
