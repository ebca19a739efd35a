/*
 * Chooses English or Chinese from the first LANGUAGE entry, or else the locale's first UI
 * language, and installs the matching translators on the application. English loads one resource
 * file. Chinese loads Qt's own file and, for the console, the program's Chinese file too.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zelvo::ui {

namespace {

// The language part of a locale or language name: "en" of "en-GB",
// "en_US.UTF-8" and "en@quot".
QString languageOf(const QString &name)
{
    // Stops at the first '_', '-', '.' or '@'. With none of them, the whole name is kept:
    // "en_US.UTF-8" stops at index 2, while "de" stays "de".
    qsizetype end = 0;
    while (end < name.size() && name.at(end) != QLatin1Char('_') && name.at(end) != QLatin1Char('-')
           && name.at(end) != QLatin1Char('.') && name.at(end) != QLatin1Char('@'))
        ++end;
    return name.left(end).toLower();
}

bool installFile(QCoreApplication &app, const QString &fileName, const QString &directory)
{
    // Parented to the application so that a loaded translator lives as long as it does; a failed
    // load is deleted and never installed.
    auto *translator = new QTranslator(&app);
    if (!translator->load(fileName, directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace

bool Translations::wantsEnglish(const QStringList &uiLanguages, const QByteArray &languageEnv, Front front)
{
    const QStringList preferred = QString::fromLocal8Bit(languageEnv).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString first = !preferred.isEmpty() ? preferred.first()
        : !uiLanguages.isEmpty()               ? uiLanguages.first()
                                               : QString();
    const QString language = languageOf(first.trimmed());
    if (language == QLatin1String("en"))
        return true;
    // An empty first entry gives an empty language, which only the console takes as English.
    return front == Front::Console
        && (language.isEmpty() || language == QLatin1String("c") || language == QLatin1String("posix"));
}

bool Translations::wantsEnglish(Front front)
{
    return wantsEnglish(QLocale().uiLanguages(), qgetenv("LANGUAGE"), front);
}

bool Translations::install(QCoreApplication &app, Front front)
{
    if (wantsEnglish(front)) {
        // Qt's own texts and the console's lines are written in English
        // already.
        return installFile(app, QStringLiteral("zelvo_en.qm"), QStringLiteral(":/translations"));
    }
    bool found = installFile(app, QStringLiteral("qtbase_zh_CN.qm"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The load runs before the && so it is tried even when Qt's file was missing; found stays true
    // only if both loaded.
    if (front == Front::Console)
        found = installFile(app, QStringLiteral("zelvo_zh_CN.qm"), QStringLiteral(":/translations")) && found;
    return found;
}

} // namespace zelvo::ui
