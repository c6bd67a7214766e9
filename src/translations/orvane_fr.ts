<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Orvane</source>
        <translation>À propos d’Orvane</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Version : %1</source>
        <translation>Version : %1</translation>
    </message>
    <message>
        <source>Build : %1</source>
        <translation>Build : %1</translation>
    </message>
    <message>
        <source>Keyprint</source>
        <translation>Empreinte de clé</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>BoardTab</name>
    <message>
        <source>Your line</source>
        <translation>Votre ligne</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Tableau</translation>
    </message>
    <message>
        <source>Local Board</source>
        <translation>Tableau local</translation>
    </message>
</context>
<context>
    <name>BoardWindow</name>
    <message>
        <source>Transparent</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>Orvane - User Board</source>
        <translation>Orvane - Tableau d’un utilisateur</translation>
    </message>
    <message>
        <source>Subject : </source>
        <translation>Sujet : </translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Tableau</translation>
    </message>
    <message>
        <source>Active users</source>
        <translation>Utilisateurs actifs</translation>
    </message>
    <message>
        <source>Your line</source>
        <translation>Votre ligne</translation>
    </message>
    <message>
        <source>Status :</source>
        <translation>État :</translation>
    </message>
    <message>
        <source>Orvane - %1&apos;s Board</source>
        <translation>Orvane - Tableau de %1</translation>
    </message>
</context>
<context>
    <name>ChatClientWindow</name>
    <message>
        <source>Save chat ...</source>
        <translation>Enregistrer la discussion ...</translation>
    </message>
    <message>
        <source>Orvane - Chat Client</source>
        <translation>Orvane - Discussion</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Conversation</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Orvane - Chat ( %1 )</source>
        <translation>Orvane - Discussion ( %1 )</translation>
    </message>
</context>
<context>
    <name>ChatHostWindow</name>
    <message>
        <source>Save Chat ...</source>
        <translation>Enregistrer la discussion ...</translation>
    </message>
    <message>
        <source>Orvane - Chat</source>
        <translation>Orvane - Discussion</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Conversation</translation>
    </message>
    <message>
        <source>Callers</source>
        <translation>Correspondants</translation>
    </message>
    <message>
        <source>To All Users</source>
        <translation>À tous les utilisateurs</translation>
    </message>
    <message>
        <source>Selected User</source>
        <translation>Utilisateur choisi</translation>
    </message>
    <message>
        <source>Message To : </source>
        <translation>Message à : </translation>
    </message>
</context>
<context>
    <name>ChatInput</name>
    <message>
        <source>[ Enter ] to send, [ Shift + Enter ] for a new line</source>
        <translation>[ Entrée ] envoie, [ Maj + Entrée ] commence une nouvelle ligne</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Envoyer</translation>
    </message>
</context>
<context>
    <name>ChatTranscript</name>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message numerus="yes">
        <source>%n new</source>
        <translation>
            <numerusform>%n nouveau</numerusform>
            <numerusform>%n nouveaux</numerusform>
        </translation>
    </message>
    <message>
        <source>Show Orvane</source>
        <translation>Afficher Orvane</translation>
    </message>
</context>
<context>
    <name>DownloadsTab</name>
    <message>
        <source>Auto-Clean Completed</source>
        <translation>Retirer les terminés</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Téléchargements</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorité</translation>
    </message>
    <message>
        <source>Highest</source>
        <translation>La plus haute</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normale</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Basse</translation>
    </message>
    <message>
        <source>Lowest</source>
        <translation>La plus basse</translation>
    </message>
    <message>
        <source>Clean</source>
        <translation>Nettoyer</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Exécuter</translation>
    </message>
    <message>
        <source>Open My Downloads Folder</source>
        <translation>Ouvrir mon dossier de téléchargements</translation>
    </message>
</context>
<context>
    <name>EventNotifications</name>
    <message>
        <source>Express message from %1</source>
        <translation>Message express de %1</translation>
    </message>
    <message>
        <source>Chat call from %1</source>
        <translation>Appel de discussion de %1</translation>
    </message>
    <message>
        <source>%1 calls you to chat</source>
        <translation>%1 vous appelle pour discuter</translation>
    </message>
    <message>
        <source>Your Local Board</source>
        <translation>Votre tableau local</translation>
    </message>
    <message>
        <source>Download completed</source>
        <translation>Téléchargement terminé</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Échec du téléchargement</translation>
    </message>
    <message>
        <source>%1&apos;s Board</source>
        <translation>Tableau de %1</translation>
    </message>
</context>
<context>
    <name>ExplorerTab</name>
    <message>
        <source>Folders</source>
        <translation>Dossiers</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Fichiers</translation>
    </message>
    <message>
        <source> eXplorer.</source>
        <translation> eXplorateur.</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Download/eXplore/run</source>
        <translation>Télécharger/eXplorer/exécuter</translation>
    </message>
    <message>
        <source>Download folder</source>
        <translation>Télécharger le dossier</translation>
    </message>
</context>
<context>
    <name>ExpressMessageWindow</name>
    <message>
        <source>Reply</source>
        <translation>Répondre</translation>
    </message>
    <message>
        <source>Orvane - Express Message  at </source>
        <translation>Orvane - Message express  à </translation>
    </message>
    <message>
        <source>Message from : </source>
        <translation>Message de : </translation>
    </message>
    <message>
        <source>Send an express message to %1</source>
        <translation>Envoyer un message express à %1</translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Orvane - Help</source>
        <translation>Orvane - Aide</translation>
    </message>
    <message>
        <source>User guide</source>
        <translation>Guide de l’utilisateur</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
</context>
<context>
    <name>LogPanel</name>
    <message>
        <source>Save Log</source>
        <translation>Enregistrer le journal</translation>
    </message>
    <message>
        <source>Hide Log</source>
        <translation>Masquer le journal</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Clear Log</source>
        <translation>Vider le journal</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Paramètres ...</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Recherche</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Téléchargements</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>Envois</translation>
    </message>
    <message>
        <source>eXplorer</source>
        <translation>eXplorateur</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Start ...</source>
        <translation>Démarrer ...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Save Log To File</source>
        <translation>Enregistrer le journal dans un fichier</translation>
    </message>
    <message>
        <source>Open My Downloads Folder</source>
        <translation>Ouvrir mon dossier de téléchargements</translation>
    </message>
    <message>
        <source>Open saved Log ...</source>
        <translation>Ouvrir le journal enregistré ...</translation>
    </message>
    <message>
        <source>Open saved Chat ...</source>
        <translation>Ouvrir la discussion enregistrée ...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Affichage</translation>
    </message>
    <message>
        <source>Hide Log</source>
        <translation>Masquer le journal</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>Help ...</source>
        <translation>Aide ...</translation>
    </message>
    <message>
        <source>Quick Start ...</source>
        <translation>Démarrage rapide ...</translation>
    </message>
    <message>
        <source>Orvane Home-Page ...</source>
        <translation>Site d’Orvane ...</translation>
    </message>
    <message>
        <source>Subscribe to Mailing-List ...</source>
        <translation>S’abonner à la liste de diffusion ...</translation>
    </message>
    <message>
        <source>Frequency Asked Questions ...</source>
        <translation>Questions fréquentes ...</translation>
    </message>
    <message>
        <source>Orvane Forum ...</source>
        <translation>Forum d’Orvane ...</translation>
    </message>
    <message>
        <source>About Orvane ...</source>
        <translation>À propos d’Orvane ...</translation>
    </message>
    <message>
        <source>Shows your how users see your status icon</source>
        <translation>Montre comment les autres voient votre icône d’état</translation>
    </message>
    <message>
        <source>Your status icon</source>
        <translation>Votre icône d’état</translation>
    </message>
    <message>
        <source>Away</source>
        <translation>Absent</translation>
    </message>
    <message>
        <source>Status for users, if checked user who call you to chat will have a message that you are AWAY...</source>
        <translation>État pour les autres : si coché, qui vous appelle apprend que vous êtes ABSENT ...</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Masquer</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Paramètres ...</translation>
    </message>
    <message>
        <source>About ...</source>
        <translation>À propos ...</translation>
    </message>
    <message>
        <source>Exit Orvane</source>
        <translation>Quitter Orvane</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Afficher le journal</translation>
    </message>
    <message>
        <source>%1 On Line.</source>
        <translation>%1 est en ligne.</translation>
    </message>
</context>
<context>
    <name>QuickStartDialog</name>
    <message>
        <source>Orvane - Quick Start</source>
        <translation>Orvane - Démarrage rapide</translation>
    </message>
    <message>
        <source>1 - Select : View --&gt; Settings... --&gt; Local info : </source>
        <translation>1 - Choisissez : Affichage --&gt; Paramètres... --&gt; Infos locales : </translation>
    </message>
    <message>
        <source>- Enter a Nikname</source>
        <translation>- Entrez un pseudonyme</translation>
    </message>
    <message>
        <source>- Browse a folder to share</source>
        <translation>- Choisissez un dossier à partager</translation>
    </message>
    <message>
        <source>- Save and exit settings.</source>
        <translation>- Enregistrez et fermez les paramètres.</translation>
    </message>
    <message>
        <source>2 - Click Start button ...</source>
        <translation>2 - Cliquez sur Démarrer ...</translation>
    </message>
    <message>
        <source>3 - In &quot;Users List&quot; : Right-click a user for actions or double-click a user to eXplore his shared folder</source>
        <translation>3 - Dans la &quot;Liste des utilisateurs&quot; : clic droit sur un utilisateur pour les actions, double-clic pour eXplorer son dossier partagé</translation>
    </message>
    <message>
        <source>Note : if you have a Fire-Wall enabled, users will not be able to see your shared folder or call you to chat.For more info, please see help</source>
        <translation>Remarque : avec un pare-feu actif, les autres ne peuvent ni voir votre dossier partagé ni vous appeler pour discuter. Pour en savoir plus, voyez l’aide</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ReportModel</name>
    <message>
        <source>File/Folder Name</source>
        <translation>Nom du fichier/dossier</translation>
    </message>
    <message>
        <source>  Size</source>
        <translation>  Taille</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source> User</source>
        <translation> Utilisateur</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Size  </source>
        <translation>Taille  </translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Vitesse</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorité</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Utilisateur</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Local file name</source>
        <translation>Nom du fichier local</translation>
    </message>
    <message>
        <source>Active users</source>
        <translation>Utilisateurs actifs</translation>
    </message>
</context>
<context>
    <name>SaveTextDialog</name>
    <message>
        <source>All files ( *.* )</source>
        <translation>Tous les fichiers ( *.* )</translation>
    </message>
</context>
<context>
    <name>SearchTab</name>
    <message>
        <source>Search</source>
        <translation>Recherche</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>Type a key-word or an extension...</source>
        <translation>Tapez un mot-clé ou une extension ...</translation>
    </message>
    <message>
        <source>Search for</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Search results</source>
        <translation>Résultats de la recherche</translation>
    </message>
    <message>
        <source>Save list to file</source>
        <translation>Enregistrer la liste dans un fichier</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Vider la liste</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Paramètres ...</translation>
    </message>
    <message>
        <source>All files ( *.* )</source>
        <translation>Tous les fichiers ( *.* )</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Orvane - Settings</source>
        <translation>Orvane - Paramètres</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Pages des paramètres</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Local info</source>
        <translation>Infos locales</translation>
    </message>
    <message>
        <source>User - info</source>
        <translation>Utilisateur - infos</translation>
    </message>
    <message>
        <source>Private Access</source>
        <translation>Accès privé</translation>
    </message>
    <message>
        <source>Local Board</source>
        <translation>Tableau local</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Save &amp;&amp; Exit</source>
        <translation>Enregistrer &amp;&amp; Fermer</translation>
    </message>
    <message>
        <source>Choose a folder</source>
        <translation>Choisir un dossier</translation>
    </message>
    <message>
        <source>Minimize on exit</source>
        <translation>Réduire en quittant</translation>
    </message>
    <message>
        <source>Auto save log on exit</source>
        <translation>Enregistrer le journal en quittant</translation>
    </message>
    <message>
        <source>if checked, log will be saved in orvane directory (Log.txt) </source>
        <translation>si coché, le journal est enregistré dans le dossier d’Orvane (Log.txt) </translation>
    </message>
    <message>
        <source>Auto save Chat </source>
        <translation>Enregistrer les discussions </translation>
    </message>
    <message>
        <source>if checked, chat will be saved in orvane directory (Chat.txt) </source>
        <translation>si coché, les discussions sont enregistrées dans le dossier d’Orvane (Chat.txt) </translation>
    </message>
    <message>
        <source>No access for users enabling Fire-Wall (Red icon)</source>
        <translation>Pas d’accès pour qui a un pare-feu (icône rouge)</translation>
    </message>
    <message>
        <source>Show incoming user board-subject in log</source>
        <translation>Afficher dans le journal le sujet du tableau des arrivants</translation>
    </message>
    <message>
        <source>Desktop notifications while Orvane is in the background</source>
        <translation>Notifications du bureau quand Orvane est en arrière-plan</translation>
    </message>
    <message>
        <source>Messages, chat calls, board lines and finished downloads, told by the desktop</source>
        <translation>Messages, appels de discussion, lignes de tableau et téléchargements finis, annoncés par le bureau</translation>
    </message>
    <message>
        <source>Max uploads</source>
        <translation>Envois au plus</translation>
    </message>
    <message>
        <source>encrypted where the peer can, plain text with older programs</source>
        <translation>chiffré quand l’autre le peut, en clair avec les anciens programmes</translation>
    </message>
    <message>
        <source>encrypted only; older programs are seen but not spoken to</source>
        <translation>chiffré seulement ; les anciens programmes sont vus mais on ne leur parle pas</translation>
    </message>
    <message>
        <source>plain text only, as older programs speak</source>
        <translation>en clair seulement, comme les anciens programmes</translation>
    </message>
    <message>
        <source>Takes effect for new connections as soon as it is saved; the secure port (%1) opens or closes at the next Start</source>
        <translation>S’applique aux nouvelles connexions dès l’enregistrement ; le port sécurisé (%1) s’ouvre ou se ferme au prochain démarrage</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Chiffrement</translation>
    </message>
    <message>
        <source>This copy&apos;s key as other copies pin it: read it to a peer, who sees it in your info card</source>
        <translation>La clé de cette copie, telle que les autres la retiennent : lisez-la à votre correspondant, qui la voit dans votre fiche</translation>
    </message>
    <message>
        <source>Keyprint</source>
        <translation>Empreinte de clé</translation>
    </message>
    <message>
        <source>As the desktop</source>
        <translation>Comme le bureau</translation>
    </message>
    <message>
        <source>Takes effect at the next start</source>
        <translation>S’applique au prochain démarrage</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Enter your nikname here ( Max 20 chars )</source>
        <translation>Entrez ici votre pseudonyme ( 20 caractères au plus )</translation>
    </message>
    <message>
        <source>( 2 - 20 characters )</source>
        <translation>( 2 - 20 caractères )</translation>
    </message>
    <message>
        <source>Nickname :</source>
        <translation>Pseudonyme :</translation>
    </message>
    <message>
        <source>Choose %1</source>
        <translation>Choisir %1</translation>
    </message>
    <message>
        <source>Shared folder :</source>
        <translation>Dossier partagé :</translation>
    </message>
    <message>
        <source>Downloads folder :</source>
        <translation>Dossier des téléchargements :</translation>
    </message>
    <message>
        <source>Message ( in users list, on mouse move )</source>
        <translation>Message ( dans la liste des utilisateurs, sous la souris )</translation>
    </message>
    <message>
        <source>Name :</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Country :</source>
        <translation>Pays :</translation>
    </message>
    <message>
        <source>Languages :</source>
        <translation>Langues :</translation>
    </message>
    <message>
        <source>E-mail :</source>
        <translation>E-mail :</translation>
    </message>
    <message>
        <source>Home-page :</source>
        <translation>Page perso :</translation>
    </message>
    <message>
        <source>Interests :</source>
        <translation>Centres d’intérêt :</translation>
    </message>
    <message>
        <source>Here you can set a private folder to share only with users who you want, by giving them the password for access . ( you can change password whenever you want )</source>
        <translation>Ici vous pouvez partager un dossier privé avec les seuls utilisateurs de votre choix, en leur donnant le mot de passe. ( Vous pouvez changer le mot de passe quand vous voulez )</translation>
    </message>
    <message>
        <source>Private folder :</source>
        <translation>Dossier privé :</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>Show the password</source>
        <translation>Afficher le mot de passe</translation>
    </message>
    <message>
        <source>Password :</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Case sensitive  ( 4-40 Chars )</source>
        <translation>Sensible à la casse  ( 4-40 caractères )</translation>
    </message>
    <message>
        <source>Since there is no server intermediate , you share your private files 100% securely, ONLY the user with the right password can access and see what files you share.</source>
        <translation>Comme aucun serveur ne s’interpose, vous partagez vos fichiers privés en sûreté : SEUL qui a le bon mot de passe peut voir les fichiers que vous partagez.</translation>
    </message>
    <message>
        <source>Local Board is a Chat-Room that you can set the subject.</source>
        <translation>Le tableau local est un salon de discussion dont vous fixez le sujet.</translation>
    </message>
    <message>
        <source>Enable Local Board</source>
        <translation>Activer le tableau local</translation>
    </message>
    <message>
        <source>Subject :</source>
        <translation>Sujet :</translation>
    </message>
    <message>
        <source>Max connections to local board</source>
        <translation>Connexions au plus au tableau local</translation>
    </message>
    <message>
        <source>Ask the router to open ports</source>
        <translation>Demander au routeur d’ouvrir les ports</translation>
    </message>
    <message>
        <source>Behind a home router, Start asks it (UPnP or NAT-PMP) to forward this program&apos;s ports, so that everyone can reach you; the log says how it went</source>
        <translation>Derrière un routeur domestique, Démarrer lui demande (UPnP ou NAT-PMP) de rediriger les ports de ce programme, pour que chacun puisse vous joindre ; le journal dit comment cela s’est passé</translation>
    </message>
    <message>
        <source>no cap</source>
        <translation>sans limite</translation>
    </message>
    <message>
        <source>Further downloads wait as &quot;Queued&quot; and start, highest priority first, as others end</source>
        <translation>Les autres téléchargements attendent en &quot;Queued&quot; et démarrent, la plus haute priorité d&apos;abord, à mesure que d&apos;autres finissent</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucune</translation>
    </message>
    <message>
        <source> KiB/s</source>
        <translation> Kio/s</translation>
    </message>
    <message>
        <source>Shared by all downloads; takes effect for running ones as soon as it is saved</source>
        <translation>Partagée par tous les téléchargements ; vaut aussi pour ceux en cours dès qu&apos;elle est enregistrée</translation>
    </message>
    <message>
        <source>Shared by all uploads; takes effect for running ones as soon as it is saved</source>
        <translation>Partagée par tous les envois ; vaut aussi pour ceux en cours dès qu&apos;elle est enregistrée</translation>
    </message>
    <message>
        <source>Downloads at once</source>
        <translation>Téléchargements simultanés</translation>
    </message>
    <message>
        <source>Download limit</source>
        <translation>Limite de téléchargement</translation>
    </message>
    <message>
        <source>Upload limit</source>
        <translation>Limite d&apos;envoi</translation>
    </message>
</context>
<context>
    <name>UploadsTab</name>
    <message>
        <source>Auto-Clean Completed</source>
        <translation>Retirer les terminés</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>Envois</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorité</translation>
    </message>
    <message>
        <source>Clean</source>
        <translation>Nettoyer</translation>
    </message>
</context>
<context>
    <name>UserInfoWindow</name>
    <message>
        <source>User Nick-Name</source>
        <translation>Pseudonyme</translation>
    </message>
    <message>
        <source>Orvane - User-info ...</source>
        <translation>Orvane - Fiche de l’utilisateur ...</translation>
    </message>
    <message>
        <source>Name : </source>
        <translation>Nom : </translation>
    </message>
    <message>
        <source>E-mail :</source>
        <translation>E-mail :</translation>
    </message>
    <message>
        <source>Country : </source>
        <translation>Pays : </translation>
    </message>
    <message>
        <source>Interests : </source>
        <translation>Centres d’intérêt : </translation>
    </message>
    <message>
        <source>Languages : </source>
        <translation>Langues : </translation>
    </message>
    <message>
        <source>Home-page : </source>
        <translation>Page perso : </translation>
    </message>
    <message>
        <source>Keyprint : </source>
        <translation>Empreinte : </translation>
    </message>
    <message>
        <source>first seen on %1</source>
        <translation>vue pour la première fois le %1</translation>
    </message>
    <message>
        <source>KEY CHANGED: compare it, then &quot;Trust new key&quot;</source>
        <translation>CLÉ CHANGÉE : comparez-la, puis &quot;Faire confiance à la nouvelle clé&quot;</translation>
    </message>
    <message>
        <source>New key  : </source>
        <translation>Nouvelle clé  : </translation>
    </message>
    <message>
        <source>plain connection</source>
        <translation>connexion en clair</translation>
    </message>
    <message>
        <source> - info.</source>
        <translation> - infos.</translation>
    </message>
</context>
<context>
    <name>UserPrompts</name>
    <message>
        <source>Please, select a folder to share</source>
        <translation>Veuillez choisir un dossier à partager</translation>
    </message>
    <message>
        <source>select a folder for downloads</source>
        <translation>choisir un dossier pour les téléchargements</translation>
    </message>
    <message>
        <source>select a private folder to share</source>
        <translation>choisir un dossier privé à partager</translation>
    </message>
    <message>
        <source>Please, close Orvane and restart it,<byte value="xd"/>
so that users already in list can access your board</source>
        <translation>Veuillez fermer Orvane et le relancer,
pour que les utilisateurs déjà dans la liste accèdent à votre tableau</translation>
    </message>
    <message>
        <source>Nikname ,must have at least 2 characters</source>
        <translation>Le pseudonyme doit avoir au moins 2 caractères</translation>
    </message>
    <message>
        <source>Private folder password, must have at least 4 characters</source>
        <translation>Le mot de passe du dossier privé doit avoir au moins 4 caractères</translation>
    </message>
    <message>
        <source> Private access </source>
        <translation> Accès privé </translation>
    </message>
    <message>
        <source> Express-Message </source>
        <translation> Message express </translation>
    </message>
</context>
<context>
    <name>UsersMenu</name>
    <message>
        <source>eXplore : [ %1 ] folder</source>
        <translation>eXplorer le dossier de [ %1 ]</translation>
    </message>
    <message>
        <source>eXplore [ %1 ] private folder</source>
        <translation>eXplorer le dossier privé de [ %1 ]</translation>
    </message>
    <message>
        <source>Chat with [ %1 ]</source>
        <translation>Discuter avec [ %1 ]</translation>
    </message>
    <message>
        <source>[ %1 ] info</source>
        <translation>Fiche de [ %1 ]</translation>
    </message>
    <message>
        <source>Express-Message to [ %1 ]</source>
        <translation>Message express à [ %1 ]</translation>
    </message>
    <message>
        <source>Enter : [ %1 ] Board ...</source>
        <translation>Entrer dans le tableau de [ %1 ] ...</translation>
    </message>
    <message>
        <source>Close local board</source>
        <translation>Fermer le tableau local</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Paramètres ...</translation>
    </message>
    <message>
        <source>Open My Downloads Folder</source>
        <translation>Ouvrir mon dossier de téléchargements</translation>
    </message>
    <message>
        <source>eXplore</source>
        <translation>eXplorer</translation>
    </message>
    <message>
        <source>private</source>
        <translation>privé</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Entrer</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Discussion</translation>
    </message>
    <message>
        <source>info</source>
        <translation>Fiche</translation>
    </message>
    <message>
        <source>Express-Message</source>
        <translation>Message express</translation>
    </message>
    <message>
        <source>Add to my favorite users</source>
        <translation>Ajouter à mes utilisateurs favoris</translation>
    </message>
    <message>
        <source>Remove from my favorite users</source>
        <translation>Retirer de mes utilisateurs favoris</translation>
    </message>
    <message>
        <source>Add to my NetWork</source>
        <translation>Ajouter à mon NetWork</translation>
    </message>
    <message>
        <source>Remove from my NetWork</source>
        <translation>Retirer de mon NetWork</translation>
    </message>
    <message>
        <source>Trust new key</source>
        <translation>Faire confiance à la nouvelle clé</translation>
    </message>
</context>
<context>
    <name>UsersPanel</name>
    <message>
        <source>Users List</source>
        <translation>Liste des utilisateurs</translation>
    </message>
</context>
<context>
    <name>WindowAlpha</name>
    <message>
        <source>Transparent</source>
        <translation>Transparent</translation>
    </message>
</context>
</TS>
