// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

namespace lentara {

// Grants the system hands out for reading a user-chosen file. A desktop session outside a
// sandbox needs none, so the system grantor refuses every start and the caller reads the file
// directly; a sandboxed build or a test supplies its own.
class FileAccessGrantor {
public:
    virtual ~FileAccessGrantor();
    // True when a grant was taken; each true answer is matched by exactly one stopAccessing.
    virtual bool startAccessing(const QUrl& url) = 0;
    virtual void stopAccessing(const QUrl& url) = 0;

    // The grantor of this system; lives as long as the program.
    static FileAccessGrantor& system();
};

// Holds the read grant for one file for as long as it lives or until release(), whichever
// comes first; the grant is given back exactly once. Main thread only.
class SecurityScopedFileAccess {
public:
    explicit SecurityScopedFileAccess(QUrl url,
                                      FileAccessGrantor& grantor = FileAccessGrantor::system());
    ~SecurityScopedFileAccess();
    SecurityScopedFileAccess(const SecurityScopedFileAccess&) = delete;
    SecurityScopedFileAccess& operator=(const SecurityScopedFileAccess&) = delete;

    const QUrl& url() const { return m_url; }
    // Whether the grant was taken; a refused start is not an error.
    bool didStart() const { return m_didStart; }
    bool released() const { return m_released; }

    // Gives the grant back if one was taken and not yet given back; else does nothing.
    void release();

private:
    FileAccessGrantor& m_grantor;
    const QUrl m_url;
    const bool m_didStart;
    bool m_released = false;
};

} // namespace lentara
