#pragma once

#include "chat/core/InfoCard.h"

#include <QDialog>

class InfoRequest;
class LinkLabel;
class CopyContext;
class QLabel;

// A user's info card: asks the user's copy for it when shown, and shows its
// six fields with the mail and home-page links. Closing it destroys it.
class UserInfoWindow : public QDialog
{
    Q_OBJECT
public:
    // Asks `address` for the card when shown. Under the card it tells the
    // key of the user `identifier` names (none when empty: a member's card
    // over its link).
    UserInfoWindow(const CopyContext &copy, const QString &nickname, const QString &address,
                   const QString &identifier, QWidget *parent = nullptr);

    // The card came by another way (the NetWork link): no connection is
    // made; the window shows it at once.
    void showAnswered(const QByteArray &card, int firstField);

    void fill_info_window(const InfoCard::Fields &fields);

    InfoRequest &request() { return *m_request; }
    QString statusText() const;
    QString fieldText(int row) const;
    // The lines about the user's key under the card, as shown.
    QString keyText() const;
    LinkLabel *mailLink() const { return m_n1; }
    LinkLabel *homePageLink() const { return m_n5; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showKey();

    const CopyContext &m_copy;
    QString m_identifier;
    InfoRequest *m_request;
    QLabel *m_niky;
    QLabel *m_n0;
    LinkLabel *m_n1;
    QLabel *m_n2;
    QLabel *m_n3;
    QLabel *m_n4;
    LinkLabel *m_n5;
    QLabel *m_key;
    QLabel *m_st;
    bool m_started = false;
};
