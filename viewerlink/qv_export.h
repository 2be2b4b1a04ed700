// The frame every export runs in: a handle check, the connection test, the
// mapping of operation results to export codes, and the exception firewall.
#pragma once

#include "Firewall.h"
#include "RVCCallScope.h"
#include "qv_convert.h"
#include "qv_state.h"

#include <windows.h>

// Which object answers the connection test of a command export.
enum class QvTest { Connection, Proxy };

inline bool QvConnected(qv_state_* state, QvTest test)
{
    return test == QvTest::Connection ? state->connection->IsConnected()
                                      : state->viewer->IsConnected();
}

// A handle that a host callback deleted answers as a NULL one.
inline bool QvUsable(const qv_state_* state)
{
    return state != nullptr && !state->deleted;
}

// Anything but an operation result of 0 is a failed command.
inline int QvResult(int operationResult)
{
    return operationResult == 0 ? QV_OK : QV_FAILED;
}

// Runs a command export: 1 when not connected, else what body answers; input
// outside the interface (NULL handle, bad arrays) and exceptions answer 2.
template <typename Body>
int QvCommand(qv_state_* state, QvTest test, Body&& body) noexcept
{
    RVCCallScope scope;
    return Firewall(int{QV_FAILED}, [&]() -> int {
        if (!QvUsable(state)) {
            return QV_FAILED;
        }
        if (!QvConnected(state, test)) {
            return QV_NOT_CONNECTED;
        }
        return body(*state->viewer);
    });
}

// Sends again every 500 ms, without pumping messages, while the viewer answers
// -999 ("busy, ask again"); there is no bound.
template <typename Send>
int QvResendWhileBusy(Send&& send)
{
    constexpr int kViewerBusy = -999;
    constexpr DWORD kResendPauseMs = 500;
    for (;;) {
        const int rc = send();
        if (rc != kViewerBusy) {
            return rc;
        }
        Sleep(kResendPauseMs);
    }
}

// Runs a connection export: 2 for a NULL handle or an exception.
template <typename Body>
int QvConnection(qv_state_* state, Body&& body) noexcept
{
    RVCCallScope scope;
    return Firewall(int{QV_FAILED}, [&]() -> int {
        return QvUsable(state) ? body(*state->connection) : int{QV_FAILED};
    });
}

// Runs a void export on a valid handle.
template <typename Body>
void QvSetter(qv_state_* state, Body&& body) noexcept
{
    RVCCallScope scope;
    Firewall([&] {
        if (QvUsable(state)) {
            body(*state);
        }
    });
}
