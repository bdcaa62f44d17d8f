// The modal box front end: the procedures through which code running in a task asks the user and waits
// for the answer (message, input and selection box), the single active-box slot that serialises all
// boxes, and the hooks through which the main form hands keys, resizing, focus and the logout countdown
// to the active box. KQBox_InstallHooks fills the lower subsystems' box hook table.
#pragma once

#include "shell/box_base.h"

// The three box procedures run in a task only; on the main thread they refuse and answer "!RELEASE!".
QString KQBox_Meldung(const QString &c_titel, const QString &c_text, const QString &c_options, int c_def_btn,
                      const QString &c_bild);
QString KQBox_Eingabe(const QString &c_titel, const QString &c_text, const QString &c_format,
                      const QString &c_eingabe, const QString &c_prompt);
QString KQBox_Auswahl(const QString &c_titel, const QString &c_ausw, const QString &c_ausw_eintrag,
                      const QString &c_ausw_suche, const QString &c_ausw_spezial);

// The active box, empty while it waits to be shown or is being deleted. Any thread.
IKQBox *_KQBox_GetActive();
// The box holding the slot, shown or not. Any thread.
IKQBox *_KQBox_GetSlot();
// Replaces the active box with newBox when the slot is empty (and newBox is set) or holds expected.
bool _KQBox_SetActive(IKQBox *expected, IKQBox *newBox);

// The object controller's queue reset: the box holding the slot (also one not shown yet) answers
// "!RELEASE!". Answers whether there was one.
bool KQBox_ReleaseActive();

void KQBox_CheckResize();
void KQBox_CheckFokus();
bool KQBox_BringToFront();
void KQBox_LogoutUpdate(const QString &time_left);
bool KQBox_KeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);
bool KQBox_KeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);

// The texts with which the box procedures refuse to run on the main thread.
QString KQBox_MainThreadText(const QString &procedure);

// Fills KQBox_Hooks() (foundation/box_hooks.h) with the procedures above; the main form calls it.
void KQBox_InstallHooks();
