// Property strings, list texts and the program's name/value string lists on server text.
#include "foundation/error_handler.h"
#include "foundation/text_utils.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QString text = KQFuzz_Bytes(data, size);
    // The first line names a key, the rest is the property string.
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    const QString key = nl < 0 ? QStringLiteral("TEXT") : text.left(nl);
    QString options = nl < 0 ? text : text.mid(nl + 1);
    KQUtils_OptionValue(static_cast<const QString &>(options), key);
    KQUtils_OptionFlag(static_cast<const QString &>(options), key);
    KQUtils_OptionInt(static_cast<const QString &>(options), key);
    KQUtils_OptionValue(options, key);
    KQUtils_OptionFlag(options, key);
    KQUtils_OptionInt(options, key);
    KQUtils_OptionNormalize(options);

    const QStringList pieces = KQUtils_Split(text);
    KQStringList list = Create_KQListe();
    list.setText(text);
    // A name's value is the value of its first line.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString name = list.nameAt(i);
        if (list.indexOfName(name) == i && list.value(name) != list.valueAt(i))
            __builtin_trap();
    }
    list.text();
    // Pairs built from the pieces; names or values holding a separator are refused with an exception.
    for (qsizetype i = 0; i + 1 < pieces.size() && i < 64; i += 2) {
        try {
            list.UpdatePair(pieces.at(i), pieces.at(i + 1), i % 4 == 0 ? INT_MAX : int(i / 2));
            list.AppendValue(pieces.at(i), pieces.at(i + 1));
        } catch (const EKQ_Exception &) {
        }
    }
    KQUtils_ServerTextToGUI(text, size % 2 == 0);
    KQUtils_StrToHex(text.left(256));
    return 0;
}
