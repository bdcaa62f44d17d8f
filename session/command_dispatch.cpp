#include "session/command_dispatch.h"

#include "session/function_registry.h"
#include "session/send_transaction.h"
#include "session/shell_interface.h"

#include "foundation/box_hooks.h"
#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/text_utils.h"

namespace {
const QString SrcClient = QStringLiteral("CTCP_vorlak_Client.tcp_process");

QString lb()
{
    return QString(QChar(KQWire::LineBreak));
}

// A parameter the command needs; a missing one fails the command like a list index error.
const QString &param(const QStringList &params, int i)
{
    if (i < 0 || i >= params.size())
        throw EKQ_Exception(QStringLiteral("List index out of bounds (%1)").arg(i),
                            QStringLiteral("EListError"));
    return params.at(i);
}

QString callSlot(const KQCommandHandler &handler, CTCP_vorlak_SendeVorgang &vorgang,
                 const QStringList &params, const QString &preset)
{
    return handler ? handler(vorgang, params) : preset;
}

// Up to max fields of a message as views, cut as KQUtils_Split cuts it (its last character ends every
// field); answers how many fields there are, counted up to max + 1.
qsizetype fieldViews(QStringView data, QStringView *out, qsizetype max)
{
    if (data.size() < 2)
        return 0;
    const QChar sep = data.back();
    const QStringView list = data.chopped(1);
    qsizetype n = 0;
    qsizetype from = 0;
    while (from <= list.size() && n <= max) {
        qsizetype end = list.indexOf(sep, from);
        if (end < 0)
            end = list.size();
        if (n < max)
            out[n] = list.mid(from, end - from);
        ++n;
        from = end + 1;
    }
    return n;
}

// The command word an answer repeats for a word too long to be one: its head, without the control
// characters that would cut the answer apart.
QString wordHead(QStringView word)
{
    if (word.size() <= KQ_NAME_MAX)
        return word.toString();
    qsizetype n = KQ_REFUSED_NAME_HEAD;
    if (word.at(n - 1).isHighSurrogate())
        --n;
    QString text = word.left(n).toString();
    text.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return text + QStringLiteral("...");
}

// The field list and the message as an error text shows them.
QString messageDump(const QString &data, const QStringList &fields)
{
    return KQDebug_ListText(QStringLiteral("cmd_list"), fields) + lb() + QStringLiteral("TCP-Daten:") + lb()
           + KQDebug_ControlCharsText(QString(), data);
}
} // namespace

QString KQCommand_UnknownMessageText(const QString &data, const QStringList &fields)
{
    return QStringLiteral("Client hat einen unbekannten TCP-Befehl erhalten.") + lb()
           + QStringLiteral("Meist liegt es daran, dass der TCP-Befehl nicht richtig aufgelöst werden kann.")
           + lb()
           + QStringLiteral("Bitte prüfen, ob irgend eine Elementangabe mit $01$, $02$, $03$ gemacht wurde!")
           + lb() + messageDump(data, fields);
}

QString KQCommand_FailureText(const QString &word, const QString &message, const QString &data,
                              const QStringList &fields)
{
    return QStringLiteral("Funktion: ") + KQUtils_QuoteBounded(word) + lb() + KQUtils_QuoteBounded(message)
           + lb() + lb() + messageDump(data, fields);
}

KQCommandHandlers &KQCommand_Handlers()
{
    static KQCommandHandlers handlers;
    return handlers;
}

void KQCommand_Dispatch(CTCP_vorlak_SendeVorgang &vorgang, QString &word, const QStringList &params,
                        QString &result, KQDispatchOutcome &outcome)
{
    const KQCommandHandlers &h = KQCommand_Handlers();
    CTCP_vorlak_SessionContext &ctx = vorgang.context();
    auto resetTimer = [&ctx] {
        if (ctx.pingResetTimer)
            ctx.pingResetTimer();
    };

    // First chain: the first match ends it.
    if (word == QLatin1String("AUSWAHL")) {
        KQShell_OCResetQueue();
        resetTimer();
        result = KQBoxHook_Auswahl(param(params, 0), param(params, 1), param(params, 2), param(params, 3),
                                   param(params, 4));
    } else if (word == QLatin1String("EINGABE")) {
        KQShell_OCResetQueue();
        resetTimer();
        result = KQBoxHook_Eingabe(param(params, 0), param(params, 1), param(params, 2), param(params, 3),
                                   param(params, 4));
        if (result.isEmpty())
            result = QStringLiteral("<LEER>");
    } else if (word == QLatin1String("MELDUNG")) {
        KQShell_OCResetQueue();
        resetTimer();
        if (params.size() >= 4) {
            bool ok = false;
            int defBtn = params.at(3).toInt(&ok);
            if (!ok)
                defBtn = 0;
            const QString bild = params.size() >= 5 ? params.at(4) : QString();
            result = KQBoxHook_Meldung(params.at(0), params.at(1), params.at(2), defBtn, bild);
        }
    } else if (word == QLatin1String("RELEASE") || word == QLatin1String("MELDUNG_RELEASE")
               || word == QLatin1String("RELEASE_KILL")) {
        if (params.size() > 0)
            outcome.titel = params.at(0);
        if (params.size() > 1)
            outcome.txt = params.at(1);
        outcome.keepApp = !((params.size() > 2 && params.at(2) == QLatin1String("1"))
                            || word == QLatin1String("RELEASE_KILL"));
        outcome.release = true;
        word = QStringLiteral("RELEASE");
    } else if (word == QLatin1String("STATUS")) {
        resetTimer();
        KQMain_SetStatus(param(params, 0), QString(), {});
        result = KQWire::ReadAgain;
    } else if (word.startsWith(QLatin1String("FENSTER_")) || word.startsWith(QLatin1String("OBJEKT_"))
               || word.startsWith(QLatin1String("OBJEKTCTRL_"))) {
        result = KQShell_TCPFunctions(word, params);
    } else if (word == QLatin1String("GET_SETTINGS")) {
        result = callSlot(h.getSettings, vorgang, params, result);
    } else if (word == QLatin1String("SET_SETTINGS")) {
        result = callSlot(h.setSettings, vorgang, params, result);
    } else if (word == QLatin1String("CLIPBOARD")) {
        result = callSlot(h.clipBoard, vorgang, params, result);
    } else if (word == QLatin1String("PRUEF_RESOURCES")) {
        result = callSlot(h.pruefeResources, vorgang, params, result);
    }

    // Second group: each test is made in turn on the same word.
    if (word == QLatin1String("ORDNER_PRUEFEN"))
        result = callSlot(h.ordnerPruefen, vorgang, params, result);
    if (word == QLatin1String("ORDNER_LOESCHEN"))
        result = callSlot(h.ordnerLoeschen, vorgang, params, result);
    if (word == QLatin1String("ORDNER_INHALT"))
        result = callSlot(h.ordnerInhalt, vorgang, params, result);
    if (word == QLatin1String("FILE_UPLOAD"))
        result = callSlot(h.fileUpload, vorgang, QStringList{param(params, 0)}, result);
    if (word == QLatin1String("FILE_DOWNLOAD"))
        result = callSlot(h.fileDownload, vorgang, params, result);
    if (word == QLatin1String("FILE_CHOOSE"))
        result = callSlot(h.fileAuswahl, vorgang, params, result);
    if (word == QLatin1String("FILE_OPEN"))
        result = callSlot(h.fileOpen, vorgang, params, result);
    if (word == QLatin1String("FILE_CHECK"))
        word = QStringLiteral("KQFILE_DATEI_PRUEFEN");
    if (word == QLatin1String("FILE_COPY"))
        word = QStringLiteral("KQFILE_DATEI_KOPIEREN");
    if (word == QLatin1String("FILE_DELETE"))
        word = QStringLiteral("KQFILE_DATEI_LOESCHEN");
    if (word == QLatin1String("DEBUG"))
        result = callSlot(h.debug, vorgang, params, result);
    if (word.startsWith(QLatin1String("BT_")) && h.btFunctions)
        result = h.btFunctions(word, params);
    if (word == QLatin1String("TESTFUNC"))
        result = callSlot(h.testFunktionen, vorgang, params, result);

    // Last chain.
    if (word == QLatin1String("LOCATION")) {
        result = callSlot(h.location, vorgang, params, result);
    } else if (word == QLatin1String("NOTIFICATION")) {
        result = callSlot(h.notification, vorgang, params, result);
    } else if (result == KQWire::Fehler && word != QLatin1String("MELDUNG")) {
        // A message box with too few parameters keeps its "!FEHLER!".
        KQFunctions_Dispatch(result, word, params);
    }
}

void CTCP_vorlak_SendeVorgang::tcp_process(const QString &data)
{
    KQ_TRACE("CTCP_vorlak_SendeVorgang.tcp_process");
    KQJumpH_NoteObj(QStringLiteral("SendeVorgang"), this);
    send_state = QStringLiteral("SendV_process");

    if (!KQWire::hasFieldSeparator(data))
        return;

    QStringList fields;
    QStringList params;
    bool command = false;
    QString funcTrace;
    KQDispatchOutcome outcome;
    QString word;

    // The gate: a command whose word or one of whose names is longer than any real name is refused
    // here, on views of the message, before it is split or any handler copies or quotes it.
    const auto refuse = [&](const QString &answer) {
        command = true;
        m_ctx.SetIsTCPFunkProcessing(true);
        funcTrace
            = QStringLiteral("CTCP_vorlak_SendeVorgang.tcp_process|Func|") + KQUtils_QuoteBounded(Funktion);
        KQJumpH_Enter(funcTrace);
        Funktion_Antwort = answer;
        KQDebug_Write(QString(), SrcClient,
                      QStringLiteral("Befehl abgewiesen: ") + KQUtils_QuoteBounded(Funktion) + lb()
                          + KQUtils_QuoteBounded(answer),
                      false);
    };

    try {
        QStringView views[3];
        const qsizetype viewCount = fieldViews(data, views, 3);
        if (viewCount >= 2 && views[0] == QLatin1String("FUNK")) {
            const bool plainParams = viewCount == 3 && !views[2].startsWith(QLatin1String("*KQCOMP*"));
            const QString refused = KQCommand_CheckNames(views[1], plainParams ? views[2] : QStringView());
            if (!refused.isEmpty()) {
                Funktion = wordHead(views[1]);
                refuse(refused);
            }
        }
        if (!command)
            KQUtils_Split(fields, data);
        const QString first = command ? QString() : fields.value(0);
        if (command) {
            // Refused at the gate.
        } else if (first == QLatin1String("Ign") || first == QLatin1String("*")) {
            // End of the exchange.
            m_ctx.pause(m_ctx.timing.endPauseMs);
            if (!ending() && !m_ctx.KommuniziertGerade() && !KQMain_StatusHatAktion()) {
                const bool clear = first == QLatin1String("Ign")
                                   || (!m_ctx.GetIsTCPFunkProcessing() && !KQBoxHook_HasActive());
                if (clear)
                    KQMain_SetStatus(QStringLiteral("*"), QString(), {});
            }
            stream_reset();
            if (!KQWire_IsPingKind(send_type) && m_ctx.pingResetTimer)
                m_ctx.pingResetTimer();
            if (m_ctx.pingSendResizeAgain)
                m_ctx.pingSendResizeAgain();
        } else if (first == QLatin1String("FUNK")) {
            command = true;
            m_ctx.SetIsTCPFunkProcessing(true);
            Funktion = fields.value(1);
            Funktion_Antwort = KQWire::Fehler;
            // The trace name quotes the server's word: bounded, and the same text enters and leaves.
            funcTrace = QStringLiteral("CTCP_vorlak_SendeVorgang.tcp_process|Func|")
                        + KQUtils_QuoteBounded(Funktion);
            KQJumpH_Enter(funcTrace);

            QString refused;
            if (fields.size() == 3) {
                QString p = fields.at(2);
                if (KQ_IsKQComp(p)) {
                    p = KQ_DecodeKQComp(p);
                    refused = KQCommand_CheckNames(Funktion, p);
                }
                if (!p.isEmpty() && refused.isEmpty())
                    KQUtils_Split(params, p);
            }
            if (params.isEmpty())
                params.append(QString());

            if (!refused.isEmpty()) {
                Funktion_Antwort = refused;
                KQDebug_Write(QString(), SrcClient,
                              QStringLiteral("Befehl abgewiesen: ") + KQUtils_QuoteBounded(Funktion) + lb()
                                  + refused,
                              false);
            } else {
                word = Funktion;
                QString result = Funktion_Antwort;
                KQCommand_Dispatch(*this, word, params, result, outcome);
                Funktion_Antwort = result;
                if (!word.isEmpty() && Funktion_Antwort.isEmpty())
                    Funktion_Antwort = KQWire::FehlerNoResult;
            }
        } else {
            KQDebug_Write(QString(), SrcClient,
                          QStringLiteral("Unbekannter TCP-Befehl:") + lb() + KQUtils_QuoteBounded(first),
                          false);
            KQFehlerbehandlung(SrcClient, QString(), KQCommand_UnknownMessageText(data, fields));
        }
    } catch (...) {
        // The command keeps its preset result; the error goes to the central handler.
        QString text;
        QString cls = QStringLiteral("Exception");
        try {
            throw;
        } catch (const std::exception &e) {
            text = KQException_Message(e);
            cls = KQException_ClassName(e);
        } catch (...) {
            text = QStringLiteral("Unbekannte Ausnahme");
        }
        EKQ_Exception wrapped(KQCommand_FailureText(Funktion, text, data, fields), cls);
        KQLogException(QString(), SrcClient, wrapped, true);
    }

    if (command) {
        m_ctx.SetIsTCPFunkProcessing(false);
        if (!funcTrace.isEmpty())
            KQJumpH_Leave(funcTrace);
    }
    if (outcome.release) {
        m_ctx.SetReconnect(QString());
        KQMain_BeendeSession(outcome.titel, outcome.txt, outcome.keepApp);
    }
}
