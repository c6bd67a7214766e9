#pragma once

#include <QString>

#include <atomic>

class QTimer;

// The record behind every row of the main window's lists. Search and explorer
// rows use Host, RemotePath and OwnerId; transfer rows use all of it. The
// request flags are set on the ui thread and read by a transfer's worker
// after every block.
struct TTransferRow
{
    static constexpr int HostLength = 255;
    static constexpr int RemotePathLength = 255;
    static constexpr int OwnerIdLength = 10;

    QString Host;
    QString RemotePath;
    QString OwnerId;
    QString TempName;
    qint32 Priority = 0;
    qint32 Percent = 0;
    qint32 Size = 0;
    std::atomic<bool> PriorityChanged{false};
    std::atomic<bool> CancelRequested{false};
    std::atomic<bool> StopRequested{false};
    bool ViaNetWork = false;
    QTimer *RetryTimer = nullptr;
    quint64 Link = 0;
};
