#pragma once

#include <QString>

#include <atomic>
#include <memory>

class QTimer;

// The user's requests to a running transfer. Shared by the row and its
// worker: the ui thread sets them, the worker reads them after every block,
// and a worker whose row is gone still reads valid flags.
struct TransferFlags
{
    std::atomic<bool> CancelRequested{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> PriorityChanged{false};
    std::atomic<int> Priority{0};
};

// The record behind every row of the main window's lists. Search and explorer
// rows use Host, RemotePath and OwnerId; transfer rows use all of it.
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
    qint64 Size = 0;
    bool ViaNetWork = false;
    QTimer *RetryTimer = nullptr;
    quint64 Link = 0;
    // Requests for the worker now attached; a new worker gets new flags.
    std::shared_ptr<TransferFlags> Flags = std::make_shared<TransferFlags>();
    // The worker that may change this row; a worker whose row was taken over
    // or removed finds another token (or no row) and leaves it alone.
    quint64 Worker = 0;
};
