#pragma once

#include <QByteArray>
#include <QString>

// What every node of the users tree and of the explorer tree carries.
// Lengths are those of the short strings peers rely on; longer values are cut.
struct TUserRec
{
    static constexpr int AddressLength = 15;
    static constexpr int MachineIdLength = 10;
    static constexpr int CountryLength = 140;
    static constexpr int UserMessageLength = 120;
    static constexpr int BoardSubjectLength = 120;

    QString Address;
    QString MachineId;
    QString Country;
    QString UserMessage;
    QString BoardSubject;
    quint8 MissCount = 0;
    quint64 Link = 0;        // id of the NetWork link connection, 0 for none
    QString FolderPath;
    QByteArray Listing;
    bool ListingDone = false;
    quint64 RootItem = 0;    // id of the user-folder root node
    qint32 PrivateFolder = 0;
    // The address the user had when it was invited into the NetWork: only
    // that address is answered "<AJI>" and may link in.
    QString InvitedAddress;
};
