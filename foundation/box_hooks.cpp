/*
 * Passes requests for boxes on to functions held in one shared record, which callers fill through
 * the reference that KQBox_Hooks returns. With no function installed, the three box calls answer
 * KQBOX_RELEASE and the query for an active box answers false, so callers need no check of their
 * own.
 */
#include "foundation/box_hooks.h"

KQBoxHooks &KQBox_Hooks()
{
    static KQBoxHooks hooks;
    return hooks;
}

QString KQBoxHook_Meldung(const QString &titel, const QString &text, const QString &options, int defBtn,
                          const QString &bild)
{
    // A reference into the record, not a copy: the function must stay installed until its call
    // returns.
    const auto &h = KQBox_Hooks().meldung;
    return h ? h(titel, text, options, defBtn, bild) : KQBOX_RELEASE;
}

QString KQBoxHook_Auswahl(const QString &titel, const QString &ausw, const QString &auswEintrag,
                          const QString &auswSuche, const QString &auswSpezial)
{
    const auto &h = KQBox_Hooks().auswahl;
    return h ? h(titel, ausw, auswEintrag, auswSuche, auswSpezial) : KQBOX_RELEASE;
}

QString KQBoxHook_Eingabe(const QString &titel, const QString &text, const QString &format,
                          const QString &eingabe, const QString &prompt)
{
    const auto &h = KQBox_Hooks().eingabe;
    return h ? h(titel, text, format, eingabe, prompt) : KQBOX_RELEASE;
}

bool KQBoxHook_HasActive()
{
    const auto &h = KQBox_Hooks().hasActive;
    return h ? h() : false;
}
