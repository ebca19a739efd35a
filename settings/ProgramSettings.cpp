/*
 * Keeps one program's settings in an IniFile whose path is fixed at construction from the program
 * and the settings folder. Each getter and setter reads or writes one fixed section and key, and
 * the setters return the IniFile's success.
 */
#include "ProgramSettings.h"

#include "Folders.h"

namespace zelvo::settings {

namespace {

QString fileName(ProgramSettings::Program program)
{
    // Any program other than Client gets the server's file name.
    return program == ProgramSettings::Program::Client ? QStringLiteral("记忆IP.ini") : QStringLiteral("共享路径.ini");
}

// The address and the save folder are both stored with the same text as section and key.
const QString AddressSection = QStringLiteral("1");
const QString AddressKey = QStringLiteral("1");
const QString SaveFolderSection = QStringLiteral("2");
const QString SaveFolderKey = QStringLiteral("2");
const QString TraySection = QStringLiteral("tray");
const QString KeepInTrayKey = QStringLiteral("keep");

} // namespace

ProgramSettings::ProgramSettings(Program program, const QString &folder)
    : m_file(Folders::settingsFilePath(folder, fileName(program)))
{
}

QString ProgramSettings::path() const
{
    return m_file.path();
}

QString ProgramSettings::savedFolder() const
{
    return m_file.read(SaveFolderSection, SaveFolderKey);
}

bool ProgramSettings::setSavedFolder(const QString &folder)
{
    return m_file.write(SaveFolderSection, SaveFolderKey, folder);
}

QString ProgramSettings::address() const
{
    return m_file.read(AddressSection, AddressKey);
}

bool ProgramSettings::setAddress(const QString &address)
{
    return m_file.write(AddressSection, AddressKey, address);
}

bool ProgramSettings::keepsInTray() const
{
    // Only the exact text "1" turns this on; "0", an empty value or "true" all read as off.
    return m_file.read(TraySection, KeepInTrayKey) == QLatin1String("1");
}

bool ProgramSettings::setKeepsInTray(bool keep)
{
    return m_file.write(TraySection, KeepInTrayKey, keep ? QStringLiteral("1") : QStringLiteral("0"));
}

// Given runFolder "/tmp/x", it is returned as is, without a trailing separator added; only when it
// is empty does the saved folder, then the default, apply.
QString ProgramSettings::saveFolder(const QString &runFolder) const
{
    if (!runFolder.isEmpty())
        return runFolder;
    const QString saved = savedFolder();
    return saved.isEmpty() ? Folders::defaultSaveFolder() : saved;
}

} // namespace zelvo::settings
