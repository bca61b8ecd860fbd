// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AssetProbe.h"

#include <QObject>

#include <memory>

class QThreadPool;

namespace lentara {

// Probes media files with the FFmpeg libraries on a small pool of worker threads (see
// FfmpegMediaFile for what is read). Completions come back as queued calls on this object.
class FfmpegAssetProbe final : public QObject, public AssetProbe {
    Q_OBJECT

public:
    explicit FfmpegAssetProbe(QObject* parent = nullptr);
    // Cancels running probes and waits for their workers.
    ~FfmpegAssetProbe() override;

    std::unique_ptr<AssetProbeTask> probe(const QString& path, Completion completion) override;

    struct State;

private:
    QThreadPool* m_pool = nullptr;
};

} // namespace lentara
