#pragma once

#include <QString>

namespace zelvo::settings {

// The Windows private-profile INI format: "[section]" lines and
// "key=value" lines, the value being the raw text after "=".  Texts are
// UTF-8 in the file.
class IniFile {
public:
    explicit IniFile(QString path);

    QString path() const { return m_path; }

    // A missing file, section or key reads as the empty text.
    QString read(const QString &section, const QString &key) const;
    // Creates the file and the section as needed; keeps the other entries.
    bool write(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};

} // namespace zelvo::settings
