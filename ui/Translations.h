#pragma once

#include <QByteArray>
#include <QStringList>

class QCoreApplication;

namespace zelvo::ui {

// The programs' texts are written in Chinese.  Users whose first language
// is English get them in English (:/translations/zelvo_en.qm); everyone
// else, the C/POSIX locale included, keeps the Chinese texts, and Qt's own
// texts (the standard buttons and dialogs) are then shown in Chinese too.
class Translations {
public:
    Translations() = delete;

    // Loads and installs the translations the user's language calls for;
    // call once, after the application object is made and before any
    // window.  Returns whether every file it wanted was found (the programs
    // work without them, in the source texts).
    static bool install(QCoreApplication &app);

    // The language choice for the current process: QLocale().uiLanguages()
    // and the LANGUAGE environment variable.
    static bool wantsEnglish();
    // The rule itself.  The first entry of languageEnv (LANGUAGE, a
    // colon-separated priority list) decides when there is one; otherwise
    // the first of uiLanguages does.  English when that names the English
    // language ("en", "en-GB", "en_US.UTF-8"); Chinese for all else,
    // including "C" and "POSIX" and when neither gives anything.
    static bool wantsEnglish(const QStringList &uiLanguages, const QByteArray &languageEnv);
};

} // namespace zelvo::ui
