#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

struct Settings;

// The info card: a user's name, country, languages, e-mail, home page and
// interests, sent as one text with "$1" to "$6" after each field.
namespace InfoCard {

// First field position (counting from 1) after "#%#" on port 715 and after
// "<INF>" on the NetWork link.
constexpr int ControlPortField = 4;
constexpr int LinkField = 6;
// The card's last marker: a card is whole once it has arrived.
inline constexpr char End[] = "$6";

QByteArray info_card_text(const Settings &settings);

struct Fields {
    QByteArray name;
    QByteArray country;
    QByteArray lang;
    QByteArray e_mail;
    QByteArray h_page;
    QByteArray interests;
};

// Each field up to the first occurrence of its closing marker: a field that
// holds a marker itself shifts the ones after it, as every copy reads it.
Fields read(const QByteArray &card, int firstField);

// "mailto:" + e-mail + "?subject=Orvane-User(" + the reader's nickname + ")".
QUrl mailTarget(const QByteArray &eMail, const QString &ownNick);
// The home page when it is an http or https address; otherwise no target.
QUrl homePageTarget(const QByteArray &homePage);

} // namespace InfoCard
