#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, a write that would make a file larger than the limit fails with EFBIG, as on a
// full disk, instead of ending the process with SIGXFSZ. An inactive one changes nothing, so that
// the rows of one table can choose.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes, bool active = true)
    {
        if (!active)
            return;
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        m_set = m_active && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        if (m_active)
            std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit holds (an active one that the system refused does not).
    bool isSet() const { return m_set; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
    bool m_set = false;
};
