/*
 * Checks what the context menu and the hint of the users tree say for different kinds of node, and
 * how favourites move and are remembered. pp_usersPopup works out the menu as plain states from
 * the tree, a node and optionally a SecureChannel, so no window is needed, and offered() turns
 * these into a short list to compare. The tree works on the Settings it was built with, so a
 * change to the favourites on one side shows on the other. KeyedTree adds the stored keys that the
 * trust item and the keyprint lines depend on.
 */
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/Greeting.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersMenu.h"
#include "net/core/UsersTree.h"

#include <QTemporaryDir>
#include <QTest>

#include <iterator>
#include <memory>

using namespace UsersMenu;

namespace {

// "name" for a visible enabled item, "-name" for a visible disabled one.
QStringList offered(const States &states)
{
    // Indexed by item, so the names have to stand in the order of the item constants. The
    // assertion below catches a missing or extra name, but not two that are swapped.
    static const char *const names[] = {"dizbo", "zetin", "opfo", "exploreAA", "exploreKK", "privaAA",
                                        "privaKK", "Entr", "ChatAA", "ChatKK", "infoAA", "infoKK",
                                        "ExpressAA", "ExpressKK", "addtofav", "remfav", "lanadd", "lanrem",
                                        "trustKey"};
    static_assert(std::size(names) == ItemCount);
    QStringList out;
    for (int i = 0; i < ItemCount; ++i)
        if (states[size_t(i)].visible)
            out << (states[size_t(i)].enabled ? QString() : QStringLiteral("-")) + QLatin1String(names[i]);
    return out;
}

struct Tree {
    // Has to stay declared before users, which is constructed from it.
    Settings settings;
    UsersTree users{settings};
    RecordTree::Node *add(const QString &nick, int status, const QString &id)
    {
        // Filled by position: address, nick, country, status, board subject, machine id and user
        // message. The hint tests expect the fixed France, Jazz and "hello <b>" to turn up again.
        return users.AddUserNode({QStringLiteral("127.0.1.9"), nick, QStringLiteral("France"), status,
                                  QStringLiteral("Jazz"), id, QStringLiteral("hello <b>")});
    }
};

// A keyprint of the shape copies show, from one letter.
QString keyprint(char letter)
{
    QStringList groups;
    // Thirteen groups of four letters with twelve hyphens between them, 64 characters in all.
    for (int i = 0; i < 13; ++i)
        groups << QString(4, QLatin1Char(letter));
    return groups.join(QLatin1Char('-'));
}

// A tree whose users' keys are judged as a copy judges them.
struct KeyedTree : Tree {
    QTemporaryDir profile;
    NodeConfig config;
    EventLog log;
    // A pointer, because it is created in the constructor's body once profileDir is set. Declared
    // last, it is also destroyed first, while the profile, config and log it was given still
    // exist.
    std::unique_ptr<SecureChannel> secure;
    KeyedTree()
    {
        config.profileDir = profile.path();
        secure = std::make_unique<SecureChannel>(config, settings, log, users);
        secure->load();
    }
};

} // namespace

class TestUsersMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void itemsByNode()
    {
        Tree t;
        RecordTree::Node *own = t.users.addOwnNode({QStringLiteral("127.0.1.2"), QStringLiteral("me"), {}, 4,
                                                   QStringLiteral("#"), QStringLiteral("3F00000000"), {}});
        RecordTree::Node *reaches = t.add(QStringLiteral("bob"), Greeting::ReachesUs, QStringLiteral("3F00000002"));
        RecordTree::Node *board = t.add(QStringLiteral("eve"), Greeting::PublicBoard, QStringLiteral("3F00000038"));
        // Has to come before the node is added: AddUserNode puts a user whose id is already listed
        // under the favourites, and nothing here moves ann afterwards.
        t.settings.addFavourite(QStringLiteral("3F00000001"));
        RecordTree::Node *fav = t.add(QStringLiteral("ann"), Greeting::PublicUser, QStringLiteral("3F00000001"));
        const QStringList userItems{"exploreAA", "privaAA", "ChatAA", "infoAA", "ExpressAA"};

        QCOMPARE(offered(pp_usersPopup(t.users, t.users.home())), (QStringList{"zetin", "opfo"}));
        QCOMPARE(offered(pp_usersPopup(t.users, t.users.online())), QStringList{});
        QCOMPARE(offered(pp_usersPopup(t.users, t.users.favourites())), QStringList{});
        QCOMPARE(offered(pp_usersPopup(t.users, own)),
                 (QStringList{"exploreAA", "privaAA", "Entr", "ChatAA", "infoAA", "ExpressAA"}));
        // With the status ReachesUs the items for contacting bob stay visible but disabled, while
        // the two that add him to a list can be used. He is the only user here who is offered
        // lanadd.
        QCOMPARE(offered(pp_usersPopup(t.users, reaches)),
                 (QStringList{"-exploreAA", "-privaAA", "-Entr", "-ChatAA", "-infoAA", "-ExpressAA", "addtofav", "lanadd"}));
        QCOMPARE(offered(pp_usersPopup(t.users, board)),
                 (QStringList{"exploreAA", "privaAA", "Entr", "ChatAA", "infoAA", "ExpressAA", "addtofav"}));
        // Two differences from eve's menu: Entr is disabled for the status PublicUser, and remfav
        // takes the place of addtofav.
        QCOMPARE(offered(pp_usersPopup(t.users, fav)),
                 (QStringList{"exploreAA", "privaAA", "-Entr", "ChatAA", "infoAA", "ExpressAA", "remfav"}));

        RecordTree::Node *boardNode = t.users.addLocalBoard();
        QCOMPARE(offered(pp_usersPopup(t.users, boardNode)), QStringList{"dizbo"});
        // Appended straight to the model, without going through AddUserNode. Such a node gets the
        // KK items in place of the AA ones, and lanrem.
        RecordTree::Node *member = t.users.model().append(t.users.ensureLocalNetWork(), QStringLiteral("lan"), 2);
        QCOMPARE(offered(pp_usersPopup(t.users, member)),
                 (QStringList{"exploreKK", "privaKK", "ChatKK", "infoKK", "ExpressKK", "lanrem"}));

        // offered() tells only names and whether they are enabled, so the captions with the nick
        // filled in are checked separately.
        const States s = pp_usersPopup(t.users, board);
        QCOMPARE(s[exploreAA].caption, QStringLiteral("eXplore : [ eve ] folder"));
        QCOMPARE(s[privaAA].caption, QStringLiteral("eXplore [ eve ] private folder"));
        QCOMPARE(s[Entr].caption, QStringLiteral("Enter : [ eve ] Board ..."));
        QCOMPARE(s[ChatAA].caption, QStringLiteral("Chat with [ eve ]"));
        QCOMPARE(s[infoAA].caption, QStringLiteral("[ eve ] info"));
        QCOMPARE(s[ExpressAA].caption, QStringLiteral("Express-Message to [ eve ]"));
    }

    void hints()
    {
        Tree t;
        t.settings.nick_name = QStringLiteral("me");
        t.settings.shared_folder = QStringLiteral("/s/");
        t.settings.downloads_folder = QStringLiteral("/d/");
        t.settings.private_folder = QStringLiteral("/p/");
        RecordTree::Node *board = t.add(QStringLiteral("eve"), Greeting::PublicBoard, QStringLiteral("3F00000038"));
        RecordTree::Node *pending = t.add(QStringLiteral("bob"), Greeting::InvitationPending, QStringLiteral("3F00000047"));
        const QString d51(51, QLatin1Char('-'));
        // The hint is plain text: the user's message appears with its "<b>" as typed, neither
        // escaped nor removed.
        QCOMPARE(users_tv_Tip(t.users, t.settings, board),
                 QStringLiteral("eve\r\n") + d51 + QStringLiteral("\r\nCountry  : France\r\n") + d51
                     + QStringLiteral("\r\nUser message : \r\nhello <b>\r\n") + d51
                     + QStringLiteral("\r\nUser Board Subject : \r\n\r\nJazz\r\n"));
        // While an invitation is pending, the notice replaces the country, the message and the
        // board subject.
        QCOMPARE(users_tv_Tip(t.users, t.settings, pending),
                 QStringLiteral("bob\r\n") + d51
                     + QStringLiteral("\r\nuser is going to be added to local-network, please wait some-seconds ..."));
        // Counts eve and bob; no own node was added to this tree.
        QCOMPARE(users_tv_Tip(t.users, t.settings, t.users.online()), QStringLiteral("2 users"));
        QCOMPARE(users_tv_Tip(t.users, t.settings, t.users.home()),
                 QStringLiteral("Home's local info : \r\n") + QString(102, QLatin1Char('-'))
                     + QStringLiteral("\r\nNikname                 : me\r\nLocal shared folder : /s/\r\nDownloads folder    : /d/\r\n"
                                      "private folder           : /p/\r\n"));
        QCOMPARE(users_tv_Tip(t.users, t.settings, t.users.favourites()), QStringLiteral("Favorite users"));
    }

    // What bob showed, in turn, on connections from his address; "!" trusts the key offered.
    void trustIsOfferedOnlyForAChangedKey_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("keyLines");
        const QString a = keyprint('A'), b = keyprint('B');
        // An empty string means that no key is ever shown, so the loop below does nothing and the
        // hint speaks of a plain connection.
        QTest::newRow("never met securely") << "" << "-trustKey" << "plain connection\r\n";
        QTest::newRow("pinned") << "A" << "-trustKey" << "Keyprint : " + a + "\r\n";
        QTest::newRow("pinned, then the same key") << "AA" << "-trustKey" << "Keyprint : " + a + "\r\n";
        // The first key stays the pinned one. The second is only reported beside it, and this is
        // the one row in which the item is enabled.
        QTest::newRow("another key") << "AB" << "trustKey"
                                     << "Keyprint : " + a + "\r\nKEY CHANGED, now shows : " + b + "\r\n";
        // Trusting replaces the pin: B becomes the keyprint, the warning goes away and the item is
        // disabled again.
        QTest::newRow("another key, trusted") << "AB!" << "-trustKey" << "Keyprint : " + b + "\r\n";
    }
    void trustIsOfferedOnlyForAChangedKey()
    {
        QFETCH(QString, shown);
        QFETCH(QString, item);
        QFETCH(QString, keyLines);
        KeyedTree t;
        const QString bobId = QStringLiteral("3F0000B0B0");
        RecordTree::Node *own = t.users.addOwnNode({QStringLiteral("127.0.1.2"), QStringLiteral("me"), {}, 4,
                                                   QStringLiteral("#"), QStringLiteral("3F00000000"), {}});
        RecordTree::Node *bob = t.add(QStringLiteral("bob"), Greeting::PublicUser, bobId);
        // Replays the row from left to right. For "AB!", A is pinned, B is noted as a change and
        // the "!" then accepts B. The order matters, as trustNewKey is expected to succeed and
        // needs a changed key to accept.
        for (const QChar c : shown) {
            if (c == QLatin1Char('!'))
                QVERIFY(t.secure->trustNewKey(bobId));
            else
                t.secure->admits(bobId, bob->rec.Address, keyprint(char(c.unicode())));
        }
        // trustKey shows up because the SecureChannel is passed; itemsByNode leaves it out and
        // gets lists without this item. It has the last name in offered(), so last() picks it.
        const QStringList items = offered(pp_usersPopup(t.users, bob, t.secure.get()));
        QCOMPARE(items.last(), item);
        QCOMPARE(pp_usersPopup(t.users, bob, t.secure.get())[trustKey].caption, QStringLiteral("Trust new key"));
        const QString d51(51, QLatin1Char('-'));
        const QString tip = users_tv_Tip(t.users, t.settings, bob, t.secure.get());
        QCOMPARE(tip, QStringLiteral("bob\r\n") + d51 + QStringLiteral("\r\nCountry  : France\r\n") + d51
                          + QStringLiteral("\r\nUser message : \r\nhello <b>\r\n") + d51 + QStringLiteral("\r\n")
                          + keyLines);

        // The own copy has no key to trust; its hint tells its own keyprint.
        QVERIFY(!offered(pp_usersPopup(t.users, own, t.secure.get())).join(' ').contains(QStringLiteral("trustKey")));
        QVERIFY(users_tv_Tip(t.users, t.settings, own, t.secure.get())
                    .endsWith(QStringLiteral("Keyprint : ") + t.secure->keyprint() + QStringLiteral("\r\n")));
        QCOMPARE(offered(pp_usersPopup(t.users, t.users.online(), t.secure.get())), QStringList{});
    }

    void favouritesMoveWithTheirRecordAndSurviveARestart()
    {
        QTemporaryDir dir;
        const SettingsStore store(dir.filePath(QStringLiteral("orvane.ini")));
        Tree t;
        RecordTree::Node *bob = t.add(QStringLiteral("bob"), Greeting::PublicUser, QStringLiteral("3F0000BEEF"));
        // A value other than the default, so that a move which made a new record instead of
        // keeping this one would be noticed.
        bob->rec.MissCount = 2;
        const quint64 id = bob->id;

        // bob is already under the online users, so dropping him there is refused; the home node
        // does not take him either.
        QVERIFY(!t.users.canDrop(bob, t.users.online()));
        QVERIFY(!t.users.canDrop(bob, t.users.home()));
        QVERIFY(t.users.drop(bob, t.users.favourites()));
        QCOMPARE(t.settings.fav, QStringLiteral("3F0000BEEF"));
        QCOMPARE(bob->parent, t.users.favourites());
        // The same pointer is found under the same id, so the move relinks the node and does not
        // replace it. Pointers held elsewhere stay usable.
        QCOMPARE(t.users.model().find(id), bob);
        QCOMPARE(bob->rec.MissCount, quint8(2));
        // Dropping a favourite on "Favorite users" is refused.
        QVERIFY(!t.users.drop(bob, t.users.favourites()));
        // Adding a favourite a second time must not list the id twice.
        t.users.addToFavourites(bob);
        QCOMPARE(t.settings.fav, QStringLiteral("3F0000BEEF"));

        QVERIFY(store.save_settings(t.settings));
        Tree restarted;
        // Assigns to the existing member, so the tree, which works on that same object, sees the
        // loaded favourites. It has to happen before bob is added, because his place is chosen at
        // that moment.
        restarted.settings = store.load_settings();
        RecordTree::Node *again = restarted.add(QStringLiteral("bob"), Greeting::PublicUser, QStringLiteral("3F0000BEEF"));
        QCOMPARE(again->parent, restarted.users.favourites());

        // Dropping a favourite on the online users is the way back: it moves the node and also
        // takes the id out of the settings.
        QVERIFY(t.users.drop(bob, t.users.online()));
        QVERIFY(t.settings.fav.isEmpty());
        QCOMPARE(bob->parent, t.users.online());
        // Removing a favourite that is no longer in `fav` still moves the node.
        t.users.addToFavourites(bob);
        t.settings.fav.clear();
        t.users.removeFromFavourites(bob);
        QCOMPARE(bob->parent, t.users.online());
    }
};

QTEST_GUILESS_MAIN(TestUsersMenu)
#include "tst_usersmenu.moc"
