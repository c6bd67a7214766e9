#include "chat/core/InfoCard.h"

#include "app/core/Settings.h"
#include "net/core/TaggedText.h"

namespace InfoCard {

QByteArray info_card_text(const Settings &s)
{
    return "#%#" + s.name.toLocal8Bit() + "$1" + s.country.toLocal8Bit() + "$2" + s.lang.toLocal8Bit() + "$3"
        + s.e_mail.toLocal8Bit() + "$4" + s.h_page.toLocal8Bit() + "$5" + s.interests.toLocal8Bit() + End;
}

Fields read(const QByteArray &card, int firstField)
{
    using TaggedText::ExtractField;
    Fields f;
    // From the first field position up to the first "$1"; nothing without one.
    const qsizetype end = card.indexOf("$1");
    if (end >= firstField - 1)
        f.name = card.mid(firstField - 1, end - (firstField - 1));
    f.country = ExtractField(card, "$1", "$2");
    f.lang = ExtractField(card, "$2", "$3");
    f.e_mail = ExtractField(card, "$3", "$4");
    f.h_page = ExtractField(card, "$4", "$5");
    f.interests = ExtractField(card, "$5", "$6");
    return f;
}

QUrl mailTarget(const QByteArray &eMail, const QString &ownNick)
{
    // Built by parts: a "?" or "&" in the peer's address stays part of the
    // address instead of adding headers (or attachments) to the mail.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLocal8Bit(eMail).trimmed(), QUrl::DecodedMode);
    url.setQuery(QStringLiteral("subject=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Orvane-User(") + ownNick + QLatin1Char(')'),
                                                                   "()")),
                 QUrl::StrictMode);
    return url;
}

QUrl homePageTarget(const QByteArray &homePage)
{
    const QUrl url(QString::fromLocal8Bit(homePage).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

} // namespace InfoCard
