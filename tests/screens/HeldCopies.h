#pragma once

#include "engine/files/KXAdditions.h"
#include "platform/dispatch/Dispatch.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Copies that take their time: every 1 MiB chunk waits a little, so that the progress window's
// quarter second passes while the copy runs, and a copy holds once it has copied `gateAt` bytes
// until the test opens the gate. A gate nobody opens gives way after a while, so that a copy on
// a blocked interface thread still ends (and the test fails instead of hanging).
class HeldCopies final
{
public:
    explicit HeldCopies(qint64 gateAt) : m_state(std::make_shared<State>())
    {
        m_state->gateAt = quint64(gateAt);
        KXAdditions::setCopyChunkHook([state = m_state](const QString &, quint64 copied) {
            ++state->chunks;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (copied >= state->gateAt && !state->held.exchange(true)) {
                state->holding = true;
                (void)state->gate.waitFor(std::chrono::seconds(20));
                state->holding = false;
            }
        });
    }
    ~HeldCopies()
    {
        open();
        KXAdditions::setCopyChunkHook({});
    }
    Q_DISABLE_COPY_MOVE(HeldCopies)

    // A copy holds at the gate now.
    bool holding() const { return m_state->holding; }
    // The chunks every copy has copied so far.
    int chunks() const { return m_state->chunks; }
    void open()
    {
        if (!m_state->opened.exchange(true))
            m_state->gate.signal();
    }

private:
    struct State
    {
        quint64 gateAt = 0;
        std::atomic<bool> held{false};
        std::atomic<bool> holding{false};
        std::atomic<bool> opened{false};
        std::atomic<int> chunks{0};
        platform::Semaphore gate;
    };
    std::shared_ptr<State> m_state;
};
