#pragma once
// CReaderMessageTarget, where the detector session of one reader set reports (SessionMessages.h):
// it hands every message to its handler with the id of its set, so that a message is matched to
// its set by that id and never by a session address. The main window makes one per set and
// keeps it for its own life: a late message of a set that is gone still reaches its target,
// which hands it on with the id of no set there is (its payload is freed with the message).
// It also keeps the serial number the set last knew, for the late reports of a set that is gone.
//
// Threads: user-interface thread only (the sessions post to it).

#include "platform/Messages.h"

#include <cstdint>
#include <functional>
#include <utility>

class CReaderMessageTarget : public MessageReceiver {
public:
    // The message's target, the id of its set, and the message; the payload stays the message's.
    using Handler = std::function<void(CReaderMessageTarget& target, int setId, UINT msg, WPARAM wParam, LPARAM lParam)>;

    // Paced: the sessions of several readers often report at once (a start or end for all),
    // and each report may enable or disable a reader's twelve pages.
    CReaderMessageTarget(Handler handler, int setId) : m_handler(std::move(handler)), m_setId(setId) { SetPaced(true); }
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    uint32_t lastSerial = 0;   // the serial number the set last knew, for late reports

private:
    Handler m_handler;
    int m_setId;
};
