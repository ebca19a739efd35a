#pragma once

#include <QByteArray>
#include <QStringList>

class QCoreApplication;

namespace zelvo::ui {

// The windows' texts are written in Chinese.  Users whose first language
// is English get them in English (:/translations/zelvo_en.qm); everyone
// else, the C/POSIX locale included, keeps the Chinese texts, and Qt's own
// texts (the standard buttons and dialogs) are then shown in Chinese too.
//
// The programs without a window (--headless) write their own lines in
// English and add the Chinese ones (:/translations/zelvo_zh_CN.qm) for a
// Chinese user.  They run where C.UTF-8 is the usual locale (containers,
// ssh), so there they speak English, the transfer engine's texts included:
// every line they print is in one language.
class Translations {
public:
    Translations() = delete;

    enum class Front {
        Window,  // C/POSIX keeps the Chinese texts
        Console  // C/POSIX speaks English
    };

    // Loads and installs the translations the user's language calls for;
    // call once, after the application object is made and before any
    // window.  Returns whether every file it wanted was found (the programs
    // work without them, in the source texts).
    static bool install(QCoreApplication &app, Front front = Front::Window);

    // The language choice for the current process: QLocale().uiLanguages()
    // and the LANGUAGE environment variable.
    static bool wantsEnglish(Front front = Front::Window);
    // The rule itself.  The first entry of languageEnv (LANGUAGE, a
    // colon-separated priority list) decides when there is one; otherwise
    // the first of uiLanguages does.  English when that names the English
    // language ("en", "en-GB", "en_US.UTF-8"), and for the console also
    // when it is "C" or "POSIX" or neither gives anything; Chinese for all
    // else.
    static bool wantsEnglish(const QStringList &uiLanguages, const QByteArray &languageEnv,
                             Front front = Front::Window);
};

} // namespace zelvo::ui
