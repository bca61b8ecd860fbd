// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/SecurityScopedFileAccess.h"

namespace lentara {

namespace {

// Takes a file grant on construction and gives it back at most once, through release() or the
// destructor; after a refused start, the system grantor's only answer, nothing is given back.
class UnsandboxedGrantor final : public FileAccessGrantor {
public:
    bool startAccessing(const QUrl&) override { return false; }
    void stopAccessing(const QUrl&) override {}
};

} // namespace

FileAccessGrantor::~FileAccessGrantor() = default;

FileAccessGrantor& FileAccessGrantor::system() {
    static UnsandboxedGrantor grantor;
    return grantor;
}

// m_didStart is initialised by a call that uses m_grantor and m_url, so both must stay declared
// before it.
SecurityScopedFileAccess::SecurityScopedFileAccess(QUrl url, FileAccessGrantor& grantor)
    : m_grantor(grantor)
    , m_url(std::move(url))
    , m_didStart(m_grantor.startAccessing(m_url)) {}

SecurityScopedFileAccess::~SecurityScopedFileAccess() {
    release();
}

void SecurityScopedFileAccess::release() {
    if (!m_didStart || m_released) {
        return;
    }
    m_released = true;
    m_grantor.stopAccessing(m_url);
}

} // namespace lentara
