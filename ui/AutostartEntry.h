#pragma once

#include <QString>
#include <QStringList>

namespace zelvo::ui {

// The XDG autostart entry that starts a program when the user logs in:
// a desktop entry file in $XDG_CONFIG_HOME/autostart (~/.config/autostart)
// named after the program.  Present means on.
class AutostartEntry {
public:
    // program: the command's absolute path; fileName: "transfer-server"
    // (".desktop" is added); name and comment in English, with Chinese
    // ones for zh_CN; icon: the icon's theme name.
    struct Texts {
        QString name;
        QString nameZh;
        QString comment;
        QString commentZh;
        QString icon;
    };

    AutostartEntry(QString fileName, QString program, Texts texts);

    QString path() const;
    bool isOn() const;
    // Writes the entry, starting the program with arguments; false when
    // the file could not be written.
    bool turnOn(const QStringList &arguments);
    // Removes the entry; false when it is still there.
    bool turnOff();

    // The file's contents for those arguments.
    QString contents(const QStringList &arguments) const;
    // program and arguments as the Exec key wants them: each quoted where
    // needed, the quoting escaped for the desktop file's string syntax.
    static QString execLine(const QStringList &command);

private:
    QString m_fileName;
    QString m_program;
    Texts m_texts;
};

} // namespace zelvo::ui
