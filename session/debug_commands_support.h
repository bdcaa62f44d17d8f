// Small helpers shared by the handlers of debug_commands.h: parameter access, quoting and the error
// mark of their result texts.
#pragma once

#include "session/wire_format.h"

#include "foundation/error_handler.h"

#include <QString>
#include <QStringList>

namespace KQDevCmd {

// A parameter the message does not carry fails the command like a list index error; the dispatch
// handles it and the command keeps its preset result.
inline const QString &param(const QStringList &params, int index)
{
    if (index < 0 || index >= params.size())
        throw EKQ_Exception(QStringLiteral("List index out of bounds (%1)").arg(index),
                            QStringLiteral("EListError"));
    return params.at(index);
}

// Parameters are the server's outside text: quoted without the framing bytes.
inline QString q(const QString &name)
{
    return KQWire::quoted(name);
}

inline QString fehler(const QString &text)
{
    return KQWire::Fehler + QChar(KQWire::ParamSep) + text;
}

} // namespace KQDevCmd
