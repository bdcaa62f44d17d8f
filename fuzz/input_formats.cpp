// The input control's formats without the widget: the first line is the format word, the second the
// server value, the rest keys typed into the field.
#include "controls/input_formats.h"
#include "fuzz/fuzz_support.h"

#include <QStringList>
#include <Qt>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QStringList parts = KQFuzz_Utf8(data, size).split(QLatin1Char('\n'));
    CKQEingabeLogik f;
    f.FKQFormat.Format = parts.value(0);
    f.KQ_ParseFormat();
    const QString value = parts.value(1);
    int caret = int(value.size() % 7);
    f.KQ_DisplayText(value, true, caret);
    const QString shown = f.KQ_ConvertValue(value, true);
    f.KQ_ConvertValue(shown, false);
    f.KQ_SameValue(value, shown, true);
    f.KQ_SameValue(value, shown, false);
    f.KQ_SetInputText(value, true, 0);
    f.Edit.SelStart = 0;
    f.Edit.SelLength = int(f.Edit.Text.size());
    f.Edit.Caret = f.Edit.SelLength;
    const QString keys = parts.mid(2).join(QLatin1Char('\n')).left(256);
    // Keys reach the format routines only as the input control hands them over.
    const TKQEingabeFormatCheck check = f.FKQFormat.FormatCheckType;
    for (const QChar c : keys) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!(check == teefc_KeyInputs || (check == teefc_ChangeAndKeyInput && digit)))
            continue;
        // Backspace and DEL stand for the delete keys.
        if (c == QLatin1Char('\b') || c == QChar(0x7F))
            f.KQ_MaskDeleteKey(c == QLatin1Char('\b') ? Qt::Key_Backspace : Qt::Key_Delete);
        else
            f.KQ_MaskInsertChar(c);
    }
    f.KQ_ConvertValue(f.Edit.Text, false);
    KQEingabe_StripWireChars(keys);
    return 0;
}
