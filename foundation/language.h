// Language texts: the program names its captions and messages by language IDs ("ERROR_MSG") and this
// module turns an ID into the text of the current language with parameters %1 to %9. German and English
// are built in (":/lang/kqsprache_<id>.lang"); a file of the same name in the resources folder
// (KQFile_ResourcesDir, once the folder manager has set it) wins.
#pragma once

#include <QString>

// The largest language file read (the built-in ones have some 10 KB). A larger external file is passed over
// like an unreadable one, in favour of the built-in file, and named in the debug log.
inline constexpr qint64 KQ_LANGUAGE_FILE_MAX_BYTES = 2 * 1024 * 1024;

// The language code of the system locale ("de", "en"); "--" when the locale names no language.
QString KQSprache_DeviceLanguage();

// Loads a language: "--", "" and "  " mean the default "de"; on failure falls back to the device language,
// then to "de". Throws EKQ_Exception("Fallback beim Laden der Sprachdateien ist fehlgeschlagen!") when
// nothing could be loaded; every later call then does nothing. A language id must match
// [A-Za-z0-9_.-]{1,64} and not be "." or ".." (it becomes part of a file name); any other id fails to load.
// The flag has no effect.
void KQSprache_Load(const QString &language, bool flag = false);

// The text of a language id in the current language with "%1" to "%9" replaced by the parameters (a
// parameter that is itself a known id becomes its text). A text that is no id comes back unchanged; a
// missing id comes back as "[de*ID*p1*...*]" and is added to the external language file when a resources
// folder is known. Any thread. Never throws.
QString KQSprache_GetText(const QString &id, const QString &p1 = QString(), const QString &p2 = QString(),
                          const QString &p3 = QString(), const QString &p4 = QString(),
                          const QString &p5 = QString(), const QString &p6 = QString(),
                          const QString &p7 = QString(), const QString &p8 = QString(),
                          const QString &p9 = QString());

// True for a language ID: non-empty, at most 15 characters, no lower-case letter and at least one letter.
bool KQSprache_IsLanguageID(const QString &text);

// The language whose file is loaded (after a failed fallback chain: the last one tried).
QString KQSprache_CurrentLanguage();

// The device language used as the first fallback; taken from KQSprache_DeviceLanguage when first needed.
QString KQSprache_DeviceLanguageSetting();
void KQSprache_SetDeviceLanguage(const QString &language);

// Frees the language list (the main form's destroy handler). Lookups then answer placeholders.
void KQSprache_Free();
