#pragma once

#include <QString>
#include <QStringList>

namespace zelvo {

// Checks a file name that came in a name message before it is used as a
// path.  The name is outside input: it is split on "\" and "/" into
// components, and anything that could leave the save directory is refused.
class ReceivedName {
public:
    // The components of name ("photos\2024\a.jpg" -> photos, 2024, a.jpg),
    // or an empty list with *reason set when the name cannot be used: empty
    // name or component (which includes a leading separator), "." or "..",
    // a drive prefix such as "C:", a control character, a character that
    // overrides, embeds or isolates the direction of text (U+202A-U+202E,
    // U+2066-U+2069), or a component too long for the file system.
    static QStringList components(const QString &name, QString *reason);
};

} // namespace zelvo
