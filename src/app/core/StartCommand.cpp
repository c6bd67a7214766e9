#include "app/core/StartCommand.h"

#include "net/core/SecureChannel.h"

#include "app/core/CountryTable.h"
#include "app/core/FolderPickers.h"
#include "app/core/Node.h"
#include "app/core/OwnAddress.h"
#include "app/core/Settings.h"
#include "app/core/UserPrompts.h"
#include "link/core/LinkPool.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/RouterPorts.h"
#include "net/core/UsersTree.h"

#include <QDir>
#include <QPointer>

StartCommand::StartCommand(Node &node)
    : m_node(node)
{
}

QString StartCommand::read_country_code()
{
    return CountryTable::systemCountryCode();
}

bool StartCommand::sharedFolderReady(const Settings &settings)
{
    return !settings.shared_folder.isEmpty() && QDir(settings.shared_folder).exists();
}

bool StartCommand::downloadsFolderReady(const Settings &settings)
{
    return !settings.downloads_folder.isEmpty() && QDir(settings.downloads_folder).exists();
}

QStringList StartCommand::folderProblems(const Settings &settings)
{
    auto problem = [](const char *key, const QString &value) {
        return value.isEmpty() ? QStringLiteral("%1 is not set").arg(QLatin1String(key))
                               : QStringLiteral("%1 \"%2\" is not a folder").arg(QLatin1String(key), value);
    };
    QStringList problems;
    if (!sharedFolderReady(settings))
        problems << problem("shared_folder", settings.shared_folder);
    if (!downloadsFolderReady(settings))
        problems << problem("downloads_folder", settings.downloads_folder);
    return problems;
}

bool StartCommand::ensureFolders()
{
    QPointer<Node> node(&m_node);
    UserPrompts *prompts = m_node.prompts();
    // Start cannot go on without both folders: a cancelled picker comes back,
    // unless the program is ending (a signal closes the picker as a cancel).
    auto mayAsk = [&] { return prompts && !node->ending(); };
    while (node && !sharedFolderReady(m_node.settings())) {
        if (!mayAsk())
            return false;
        FolderPickers::pick_shared_folder(m_node.settings(), *prompts);
    }
    while (node && !downloadsFolderReady(m_node.settings())) {
        if (!mayAsk())
            return false;
        FolderPickers::pick_downloads_folder(m_node.settings(), *prompts);
    }
    return bool(node);
}

void StartCommand::run()
{
    Node &n = m_node;
    if (n.state().Started() || n.state().startState() == CopyState::StartState::Starting || n.state().startState() == CopyState::StartState::Running)
        return;

    const NodeConfig &config = n.config();
    CopyState &state = n.state();
    if (!config.address.isNull()) {
        const QString address = config.address.toString().left(15);
        state.setOwnAddress(address, QLatin1Char('/') + address);
    } else {
        const OwnAddress::Choice choice = OwnAddress::SelectLocalAddress(OwnAddress::hostAddresses());
        // Without a list of its own the choice keeps the one shown before.
        state.setOwnAddress(choice.address, choice.list.isEmpty() ? state.OwnAddressList() : choice.list);
    }

    QPointer<Node> guard(&n);
    if (!ensureFolders() || !guard)
        return;

    n.state().setStartState(CopyState::StartState::Starting);
    n.state().setStatusLine(QStringLiteral("Initializing, please wait ..."));
    n.log().log_line(QStringLiteral("\r\nStarting ..."), LogColour::White, false);

    n.state().setPublic(!OwnAddress::IsPrivateAddress(n.state().OwnAddress()));
    // A private copy may become public through its router: the link pool
    // waits for the router's answer.
    const bool askRouter = n.router().wanted();
    if (!n.state().IsPublic() && !askRouter)
        n.linkPool().CreateLinkPool();
    StartListeners();
    if (askRouter) {
        // Discovery follows the answer (Node wires it through routerSettled).
        const QString local = config.address.isNull() ? n.state().OwnAddress() : config.address.toString();
        n.router().ask(routerPorts(), local);
        return;
    }
    Q_EMIT n.listenersStarted();
}

QList<quint16> StartCommand::routerPorts() const
{
    QList<quint16> ports;
    const int offset = m_node.config().portOffset;
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing,
                      Port::Board})
        ports << portNumber(port, offset);
    if (m_node.secure().isActive())
        ports << portNumber(Port::Secure, offset);
    return ports;
}

void StartCommand::routerSettled(const QString &reachableAt)
{
    Node &n = m_node;
    if (reachableAt.isEmpty()) {
        n.linkPool().CreateLinkPool();
        return;
    }
    // Peers reach this copy at the router's address, which is what the
    // directory and the own node show; the listeners stay on the host's
    // own address, where the router forwards.
    n.state().setOwnAddress(reachableAt, n.state().OwnAddressList() + QLatin1Char('/') + reachableAt);
    n.state().setPublic(true);
    StartListeners();
}

void StartCommand::StartListeners()
{
    Node &n = m_node;
    // The secure port, for other Orvane copies; plain peers never notice it.
    n.listeners().setEncryption(n.secure().isActive() ? std::optional(n.secure().configuration()) : std::nullopt);
    const QList<Listeners::Failure> failures =
        n.listeners().StartListeners(n.state().IsPublic(), n.config().address, n.config().portOffset);
    for (const Listeners::Failure &f : failures)
        n.log().log_line(f.text(), LogColour::Silver, true);
    Settings &s = n.settings();
    s.country_code = read_country_code();
    UsersTree &users = n.users();
    const UsersTree::UserFields own{n.state().OwnAddress(), s.nick_name, CountryTable::countryName(s.country_code),
                                    UsersTree::OwnStatus, s.board_msg, s.machine_id, s.uzer_mess};
    // A Start repeated after a failed discovery refreshes the own node it made.
    const auto &online = users.online()->children;
    if (!online.empty() && online.front()->image == UsersTree::OwnStatus)
        users.updateUserNode(online.front().get(), own);
    else
        users.addOwnNode(own);
    users.model().setExpanded(users.online(), true);
}
