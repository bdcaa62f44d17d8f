// The modal boxes as the lower subsystems reach them. The shell fills these slots with its box
// front end at start-up; tests fill them with fakes. Unset slots answer "!RELEASE!".
#pragma once

#include <QString>

#include <functional>

struct KQBoxHooks
{
    std::function<QString(const QString &titel, const QString &text, const QString &options, int defBtn,
                          const QString &bild)>
        meldung;
    std::function<QString(const QString &titel, const QString &ausw, const QString &auswEintrag,
                          const QString &auswSuche, const QString &auswSpezial)>
        auswahl;
    std::function<QString(const QString &titel, const QString &text, const QString &format,
                          const QString &eingabe, const QString &prompt)>
        eingabe;
    // Whether a modal box is active now (the shell's _KQBox_GetActive is not null).
    std::function<bool()> hasActive;
};

KQBoxHooks &KQBox_Hooks();

inline const QString KQBOX_RELEASE = QStringLiteral("!RELEASE!");

QString KQBoxHook_Meldung(const QString &titel, const QString &text, const QString &options, int defBtn,
                          const QString &bild);
QString KQBoxHook_Auswahl(const QString &titel, const QString &ausw, const QString &auswEintrag,
                          const QString &auswSuche, const QString &auswSpezial);
QString KQBoxHook_Eingabe(const QString &titel, const QString &text, const QString &format,
                          const QString &eingabe, const QString &prompt);
bool KQBoxHook_HasActive();
