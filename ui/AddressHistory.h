#pragma once

#include <QObject>
#include <QStringList>

#include "IniFile.h"

class QStringListModel;

namespace zelvo::ui {

// The server addresses the client connected to, newest first, kept in the
// client's INI file in the section "history" under the keys "1" to "10".
// The file's other sections (the last address under [1]) stay as they are.
class AddressHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxCount = 10;

    explicit AddressHistory(const QString &iniPath, QObject *parent = nullptr);

    // Newest first, at most MaxCount, no two the same.
    QStringList addresses() const;
    // Puts address (trimmed) in front, dropping an earlier entry of it
    // (compared without regard to case) and the oldest beyond MaxCount,
    // and writes the file at once.  Empty text, and text with a line
    // break, is ignored.
    void remember(const QString &address);
Q_SIGNALS:
    // remember() changed the list.
    void changed();

private:
    settings::IniFile m_ini;
    QStringListModel *m_model;
};

} // namespace zelvo::ui
